#pragma once
// Text forms of the values in the tracked-data files, and the strict reading of them.
// Writing: Int32 in decimal, Double in the shortest text that reads back to the same
// value, Boolean "True"/"False". Reading is stricter than Val(): a field must hold a
// number and nothing else, so a damaged file is reported instead of half-read.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>

namespace DataFiles {

QString intText(int32_t v);
// Shortest decimal text that reads back to exactly v; v must be finite.
QString doubleText(double v);
QString boolText(bool v);
// A text value of a file line: control characters (TAB and line ends among them) would
// split the line, so they become blanks.
QString lineSafe(const QString& s);

// The last component of a path, whichever separator it uses ('/', '\\' or the old
// Mac ':'), so that a name read from a file can never point a save dialog elsewhere.
QString bareFileName(const QString& name);

// The message of a file that was not read at all (what the name stands for, its size, or
// the system's reason): "The file "<name>" could not be read: <why>. Nothing was changed."
QString unreadable(const QString& path, const QString& why);

// A field holding one decimal number: optional blanks, sign, digits with an optional
// fraction and exponent, optional blanks; nothing else. No inf, nan or hex.
bool parseDouble(QByteArrayView field, double* out);
// As parseDouble, and the value must be a whole number within the Int32 range.
bool parseInt(QByteArrayView field, int32_t* out);
// True exactly when the field reads "true" in any letter case.
bool parseBool(QByteArrayView field);
// A text field: UTF-8, or Latin-1 when the bytes are not valid UTF-8 (older files).
QString decodeText(QByteArrayView field);

// Lines of a file ending in LF, CRLF or CR. A line end at the very end of the data
// does not start another line.
class LineReader {
public:
    explicit LineReader(QByteArrayView data) : m_data(data) {}
    // The next line without its end; false at the end of the data.
    bool next(QByteArrayView* line);
    // Number (from 1) of the line last returned.
    int lineNumber() const { return m_line; }

private:
    QByteArrayView m_data;
    qsizetype m_pos = 0;
    int m_line = 0;
};

// Field n (from 1) of a TAB-separated line; false when the line has fewer fields.
bool field(QByteArrayView line, int n, QByteArrayView* out);

// Walks the TAB-separated fields of a line in order, without copying.
class FieldCursor {
public:
    explicit FieldCursor(QByteArrayView line) : m_line(line) {}
    bool next(QByteArrayView* out);
    // Skips n fields; false when the line ends first.
    bool skip(int n);

private:
    QByteArrayView m_line;
    qsizetype m_pos = 0;
    bool m_done = false;
};

} // namespace DataFiles
