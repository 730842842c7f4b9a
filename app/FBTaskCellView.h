#pragma once

#include <QFrame>
#include <QString>
#include <QtGlobal>

#include <memory>

class FBFileManager;
class FBTaskOperation;
class QBoxLayout;
class QCheckBox;
class QLabel;
class QPushButton;

// The base of a task row in the task window: the item's icon, the Stop and Skip buttons and the
// apply-to-all box. Its object value is the row's task; each kind of row fills its own part in
// setObjectValue. The buttons answer the question the row shows, through the file service.
class FBTaskCellView : public QFrame {
    Q_OBJECT
public:
    FBTaskCellView(FBFileManager& manager, const QString& identifier, QWidget* parent = nullptr);

    QLabel* iconView() const { return m_iconView; }
    QPushButton* stopButton() const { return m_stopButton; }
    QPushButton* skipButton() const { return m_skipButton; }
    QCheckBox* applyAllCheckBox() const { return m_applyAllCheckBox; }

    std::shared_ptr<FBTaskOperation> objectValue() const { return m_task; }
    // Shows task (called again on each refresh of the same row).
    virtual void setObjectValue(const std::shared_ptr<FBTaskOperation>& task);
    // The question the row answers, 0 when it shows none.
    quint64 questionId() const { return m_questionId; }

    // Gives the Stop button the focus of the window.
    void focusToStop();
    void stop();
    void skip();

protected:
    // Where a row kind puts its own widgets, between the icon and the buttons.
    QBoxLayout* contentLayout() const { return m_content; }
    QBoxLayout* buttonLayout() const { return m_buttons; }
    FBFileManager& manager() const { return m_manager; }
    void setIconForPath(const QString& path);
    void setQuestionId(quint64 id) { m_questionId = id; }

private:
    FBFileManager& m_manager;
    std::shared_ptr<FBTaskOperation> m_task;
    quint64 m_questionId = 0;
    QLabel* m_iconView = nullptr;
    QPushButton* m_stopButton = nullptr;
    QPushButton* m_skipButton = nullptr;
    QCheckBox* m_applyAllCheckBox = nullptr;
    QBoxLayout* m_content = nullptr;
    QBoxLayout* m_buttons = nullptr;
};
