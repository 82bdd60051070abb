#pragma once
// A page opened as a person meets it: Debian's headless Chromium at a laptop's width (1366
// px), with a checker page of the test's own that waits for the page's pictures and reads
// back what the browser laid out: every picture's size, any element past the page's
// edges, and the text of every element with an id.
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <gtest/gtest.h>

namespace ChromiumPage {


inline constexpr int kWidth = 1366;

inline QString chromium()
{
    for (const char* name : {"chromium", "chromium-browser"})
        if (const QString path = QStandardPaths::findExecutable(QLatin1String(name)); !path.isEmpty())
            return path;
    return QString();
}

struct Browser {
    int exitCode = -1;
    QString out, err;
};

inline Browser runBrowser(const QStringList& args, const QString& profile)
{
    QProcess p;
    // A profile of the test's own, headless, no sandbox (the tests may run as root), no
    // network and no first-run work.
    p.start(chromium(), QStringList{QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                                    QStringLiteral("--disable-gpu"), QStringLiteral("--no-first-run"),
                                    QStringLiteral("--disable-extensions"), QStringLiteral("--hide-scrollbars"),
                                    QStringLiteral("--user-data-dir=") + profile,
                                    QStringLiteral("--window-size=%1,900").arg(kWidth)} + args);
    Browser b;
    if (!p.waitForFinished(25000)) {
        p.kill();
        p.waitForFinished();
        b.err = QStringLiteral("chromium did not finish");
        return b;
    }
    b.exitCode = p.exitCode();
    b.out = QString::fromUtf8(p.readAllStandardOutput());
    b.err = QString::fromUtf8(p.readAllStandardError());
    return b;
}

// The page under test in a frame 1366 px wide, with a script of the test's own (the pages
// carry none) that waits for its pictures and writes what it finds into the checker's DOM.
inline const char* const kChecker = R"(<!DOCTYPE html><html><body style="margin:0">
<iframe id="f" style="border:0;width:%1px;height:900px" src="%2"></iframe>
<pre id="result">pending</pre>
<script>
const f = document.getElementById('f');
f.addEventListener('load', async () => {
  const d = f.contentDocument;
  const images = [...d.images];
  await Promise.all(images.map(i => i.complete ? null : new Promise(r => { i.onload = r; i.onerror = r; })));
  const w = f.contentWindow.innerWidth;
  const out = { width: w, scrollWidth: d.documentElement.scrollWidth, images: [], outside: [], cells: {} };
  for (const i of images) out.images.push({ src: i.getAttribute('src'), natural: i.naturalWidth, shown: i.getBoundingClientRect().width });
  for (const e of d.body.querySelectorAll('*')) {
    const r = e.getBoundingClientRect();
    if (r.width > 0 && (r.right > w + 0.5 || r.left < -0.5)) out.outside.push(e.tagName + '#' + e.id + ' ' + r.left + '..' + r.right);
  }
  for (const e of d.querySelectorAll('[id]')) out.cells[e.id] = e.textContent;
  for (const tr of d.querySelectorAll('tr[id^="check-"]')) out.cells[tr.id] = tr.children[1].className;
  document.getElementById('result').textContent = btoa(unescape(encodeURIComponent(JSON.stringify(out))));
});
</script></body></html>)";

inline QJsonObject inspect(const QString& page, const QString& folder, const QString& profile, QString* problem)
{
    const QString checker = folder + QStringLiteral("/checker-") + QFileInfo(page).completeBaseName() + QStringLiteral(".html");
    {
        QFile f(checker);
        if (!f.open(QIODevice::WriteOnly)) {
            *problem = QStringLiteral("cannot write the checker");
            return {};
        }
        f.write(QString::fromLatin1(kChecker).arg(kWidth).arg(QUrl::fromLocalFile(page).toString(QUrl::FullyEncoded)).toUtf8());
    }
    const Browser b = runBrowser({QStringLiteral("--allow-file-access-from-files"), QStringLiteral("--virtual-time-budget=10000"),
                                  QStringLiteral("--dump-dom"), QUrl::fromLocalFile(checker).toString()},
                                 profile);
    const QRegularExpression re(QStringLiteral("<pre id=\"result\">([A-Za-z0-9+/=]+)</pre>"));
    const QRegularExpressionMatch m = re.match(b.out);
    if (!m.hasMatch()) {
        *problem = QStringLiteral("no result from chromium (exit %1): %2").arg(b.exitCode).arg(b.err.right(2000));
        return {};
    }
    return QJsonDocument::fromJson(QByteArray::fromBase64(m.captured(1).toLatin1())).object();
}

inline void expectShownWhole(const QJsonObject& r, const QString& what)
{
    SCOPED_TRACE(what.toStdString());
    EXPECT_EQ(r.value(QStringLiteral("width")).toInt(), kWidth);
    EXPECT_LE(r.value(QStringLiteral("scrollWidth")).toInt(), kWidth);
    EXPECT_TRUE(r.value(QStringLiteral("outside")).toArray().isEmpty())
        << QJsonDocument(r.value(QStringLiteral("outside")).toArray()).toJson().toStdString();
    const QJsonArray images = r.value(QStringLiteral("images")).toArray();
    EXPECT_FALSE(images.isEmpty());
    for (const QJsonValue& i : images) {
        const QJsonObject o = i.toObject();
        EXPECT_GT(o.value(QStringLiteral("natural")).toInt(), 0) << o.value(QStringLiteral("src")).toString().toStdString();
        EXPECT_GT(o.value(QStringLiteral("shown")).toDouble(), 0);
        EXPECT_LE(o.value(QStringLiteral("shown")).toDouble(), kWidth);
    }
}

// The page as a person sees it, kept beside the test program.
inline void expectScreenshot(const QString& page, const QString& name, const QString& profile)
{
    const QString shot = QStringLiteral(TOLVANE_TEST_BUILD_DIR "/") + name;
    QFile::remove(shot);
    const Browser b = runBrowser({QStringLiteral("--screenshot=") + shot, QUrl::fromLocalFile(page).toString()}, profile);
    EXPECT_FALSE(QImage(shot).isNull()) << b.err.right(2000).toStdString();
    EXPECT_EQ(QImage(shot).width(), kWidth);
}

} // namespace ChromiumPage
