#pragma once

#include <QString>

// The files the document benchmarks open, made once per run in a private temporary folder.
class documentOpenData {
public:
    static documentOpenData& shared();
    // A folder holding one 2000 x 3000 comic-page JPEG; the JPEG's path.
    QString pageJpeg() const { return m_pageJpeg; }
    QString pdf1000() const { return m_pdf1000; }
    QString folderOf(int images);

private:
    documentOpenData();
    QString m_root;
    QString m_pageJpeg;
    QString m_pdf1000;
};
