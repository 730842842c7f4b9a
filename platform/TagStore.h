#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace platform {

// A file's tag names, in order. The default store keeps them in the extended attribute
// "user.xdg.tags" (UTF-8, comma-separated), where other desktop programs read and write them too.
class TagStore {
public:
    static constexpr const char* attributeName = "user.xdg.tags";
    // Larger values are somebody else's data we do not understand; they are never rewritten.
    static constexpr qsizetype maxValueSize = 64 * 1024;

    virtual ~TagStore() = default;

    // The file's tags; an empty list when it has none; nothing when they cannot be read or understood.
    virtual std::optional<QStringList> read(const QString& path) = 0;
    // Writes the tags in order; an empty list removes them. True when the file now holds them.
    virtual bool write(const QString& path, const QStringList& tags) = 0;

    // The store every caller uses; tests install a fake (null restores the default).
    static std::shared_ptr<TagStore> shared();
    static void setShared(std::shared_ptr<TagStore> store);

    // The attribute's text form, shared by the default store and its tests.
    static std::optional<QStringList> parseValue(const QByteArray& value);
    static QByteArray joinValue(const QStringList& tags);
};

// The default store on the extended attribute.
class XattrTagStore final : public TagStore {
public:
    std::optional<QStringList> read(const QString& path) override;
    bool write(const QString& path, const QStringList& tags) override;
};

} // namespace platform
