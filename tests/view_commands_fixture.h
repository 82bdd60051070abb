// The view commands (zoom, the flips, the flipped band's height, the hand's shift) chosen
// while Go! runs: a run keeps the view it started in from its first frame to its last, so
// it stores and saves what a run left alone stores and saves. The command is refused with a
// beep meanwhile (a drag on a canvas is ignored) and takes effect when chosen again after
// the run. Both for a run beside the event loop (the window on the screen) and for one that
// yields to it (the window hidden); the programs that include this take dots and a straight
// border.
#pragma once
#include "app/app.h"
#include "mainwindow/mainwindow.h"
#include "platform/canvas.h"
#include "platform/keys.h"
#include "platform/menuitems.h"
#include "playback/playbackwindow.h"
#include "run/items_view.h"
#include "run_values.h"
#include "state/init.h"
#include "support/canvas_mouse.h"
#include "support/sample_scene.h"
#include "support/scripted_services.h"
#include "support/tracked_clip.h"
#include "support/tracking_window_peer.h"
#include "tracking/tracking_run.h"
#include "tracking/trackingwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <tuple>
#include <vector>

namespace ViewCommands {

constexpr int kFrames = 20;
constexpr int kDots = 3;
constexpr int kAt = kFrames / 2;  // the frame after which the command is chosen

enum class Kind { Dots, StraightBorder };
enum class Where { OnScreen, Hidden };
using Param = std::tuple<Kind, Where>;

std::string paramName(const testing::TestParamInfo<Param>& info)
{
    return std::string(std::get<0>(info.param) == Kind::Dots ? "Dots" : "StraightBorder")
        + (std::get<1>(info.param) == Where::OnScreen ? "OnScreen" : "Hidden");
}

TrackingWindow& w()
{
    return TrackingWindow::instance();
}

void invoke(const char* item)
{
    App::instance().Invoke(QString::fromLatin1(item));
}

void box(const char* name, bool on)
{
    w().get<QCheckBox>(QString::fromLatin1(name))->setChecked(on);
}

using RunValues::fromColumnTitles;

// How the frame lies on the canvas, as the commands set it.
struct ViewNow {
    double zoom = Init::Zoom;
    int32_t orgX = Init::FrameOrgX, orgY = Init::FrameOrgY;
    bool flipH = Init::FlipPictureHoriz, flipV = Init::FlipPictureVert;
    int32_t flipType = Init::HorizFlipType, flipHeight = Init::FlipFrameHeight;
    bool operator==(const ViewNow&) const = default;
};

std::ostream& operator<<(std::ostream& os, const ViewNow& v)
{
    return os << "zoom " << v.zoom << " origin " << v.orgX << "," << v.orgY << " flips " << v.flipH << v.flipV
              << " type " << v.flipType << " band " << v.flipHeight;
}

// Where two runs' values or files part first; empty where they are the same.
template <class T>
std::string firstDifference(const std::vector<T>& a, const std::vector<T>& b)
{
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i])
            return ::testing::PrintToString(i) + ": " + ::testing::PrintToString(a[i]) + " against "
                + ::testing::PrintToString(b[i]);
    if (a.size() != b.size())
        return "sizes " + ::testing::PrintToString(a.size()) + " against " + ::testing::PrintToString(b.size());
    return {};
}

// The hand dragged 20 px right and 5 down over `canvas` in shift mode, with real mouse
// events (the pointer first rests where the drag starts).
void shiftDrag(Canvas* canvas, bool& shift)
{
    ASSERT_TRUE(canvas);
    shift = true;
    CanvasMouse::send(canvas, QEvent::MouseMove, 50, 40, Qt::NoButton);
    CanvasMouse::drag(canvas, 50, 40, 70, 45);
    shift = false;
}

std::vector<std::string> lines(const QStringList& l)
{
    std::vector<std::string> v;
    for (const QString& s : l)
        v.push_back(s.toStdString());
    return v;
}

struct Command {
    const char* name;
    std::function<void()> before;  // the view both runs start in; null: unzoomed, unflipped
    std::function<void()> choose;
    bool gesture = false;  // a drag on a canvas is ignored during a run, as the other gestures are
};

const std::vector<Command>& commands()
{
    static const std::vector<Command> all = {
        {"inc Zoom from the menu", nullptr, [] { invoke("GeneralincZoom"); }},
        {"dec Zoom from the menu", nullptr, [] { invoke("GeneraldecZoom"); }},
        {"org Zoom from the menu", [] { invoke("GeneralincZoom"); }, [] { invoke("GeneralorgZoom"); }},
        {"the tracking window's +", nullptr,
         [] { w().get<QPushButton>(QStringLiteral("PushButtonInc"))->click(); }},
        {"the main window's -", nullptr,
         [] { MainWindow::instance().get<QPushButton>(QStringLiteral("PushButtonDec"))->click(); }},
        {"flip horiz", nullptr, [] { box("CheckFlipHoriz", true); }},
        {"flip vert", nullptr, [] { box("CheckFlipVert", true); }},
        {"flip horiz off", [] { box("CheckFlipHoriz", true); }, [] { box("CheckFlipHoriz", false); }},
        {"the top half flipped", [] { box("CheckFlipHoriz", true); }, [] { invoke("HorizFlipTypetophalf"); }},
        {"a shift drag on the tracking canvas", nullptr,
         [] { shiftDrag(w().trackingCanvas(), w().state().ShiftFrame); }, true},
        {"a shift drag on the play-back window", nullptr,
         [] { shiftDrag(PlayBackWindow::instance().playBackCanvas(), PlayBackWindow::instance().ShiftFrame); }, true},
        {"the flipped band's height",
         [] {
             box("CheckFlipHoriz", true);
             invoke("HorizFlipTypebotttomhalf");
         },
         [] {
             scripted().modalAnswers.push_back([](QDialog& d) {
                 d.findChild<QLineEdit*>(QStringLiteral("EditInput"))->setText(QStringLiteral("80"));
                 return int(QDialog::Accepted);
             });
             invoke("TrackingWindowheighttobeflipped");
         }},
    };
    return all;
}

class ViewCommandsDuringARun : public TrackedClip::SceneClipSuite, public testing::WithParamInterface<Param> {
protected:
    static void SetUpTestSuite() { makeSuiteClip(SampleScene::Layout{}, kFrames); }

    void SetUp() override
    {
        scripted().reset();
        Keys::resetCancel();
        Init::ZoomStep = 0.25;
    }
    void TearDown() override
    {
        TrackingWindowPeer::onWorkerFrame() = nullptr;
        w().hide();
        backToPlainView();
        scripted().modalAnswers.clear();
        Keys::resetCancel();
    }

    static Kind kind() { return std::get<0>(GetParam()); }
    static bool onScreen() { return std::get<1>(GetParam()) == Where::OnScreen; }

    static void backToPlainView()
    {
        invoke("GeneralorgZoom");
        box("CheckFlipHoriz", false);
        box("CheckFlipVert", false);
        invoke("HorizFlipTypefullscreen");
        Init::FlipFrameHeight = 50;
        ItemsView::Changing changing;
        Init::FrameOrgX = Init::FrameOrgY = 0;
    }

    // The clip opened and the items placed on frame 1 in the plain view, then the view of
    // the command's runs.
    static void placeItems(const Command& c)
    {
        if (kind() == Kind::Dots) {
            ASSERT_NO_FATAL_FAILURE(TrackedClip::openForDots(clip));
            backToPlainView();
            TrackedClip::clickDots(SampleScene::Layout{}, 0, QPoint(1, -1));
            ASSERT_EQ(Init::NumberOfDots, kDots);
        } else {
            ASSERT_NO_FATAL_FAILURE(TrackedClip::openForBorders(clip, 1));
            backToPlainView();
            const int top = SampleScene::bandTop(SampleScene::Layout{}, 0);
            CanvasMouse::drag(w().trackingCanvas(), 40, top - 25, 280, top + 20);
            ASSERT_GT(Init::NrBorderSteps, 2);
        }
        if (c.before)
            c.before();
        ASSERT_TRUE(w().state().ReadyGo);
        if (onScreen())
            w().show();
        else
            w().hide();
    }

    static std::vector<int32_t> stored() { return RunValues::stored(kind() == Kind::Dots, kFrames, kDots); }

    // The data file of the run as File > Save writes it.
    static QStringList saved(const QString& name)
    {
        const QString path = dir->filePath(name + (kind() == Kind::Dots ? QStringLiteral(".dot") : QStringLiteral(".bor")));
        QFile::remove(path);
        scripted().saveFiles.push_back(path);
        w().SaveTrackedData2();
        EXPECT_TRUE(scripted().messages.isEmpty()) << scripted().messages.join(QLatin1Char(' ')).toStdString();
        return fromColumnTitles(path);
    }

    // Go! with `during` chosen once frame kAt is tracked, while the run goes on: the run
    // waits on its thread until the event thread has chosen it.
    static void go(const std::function<void()>& during)
    {
        std::atomic<bool> atFrame{false}, chosen{false};
        QTimer turn;
        if (during) {
            TrackingWindowPeer::onWorkerFrame() = [&](int32_t f) {
                if (f != kAt)
                    return;
                atFrame = true;
                while (!chosen)
                    std::this_thread::yield();
            };
            turn.setInterval(1);
            QObject::connect(&turn, &QTimer::timeout, [&] {
                if (atFrame && !chosen) {
                    during();
                    chosen = true;
                }
            });
            turn.start();
        }
        w().PushGo_Action();
        turn.stop();
        TrackingWindowPeer::onWorkerFrame() = nullptr;
        ASSERT_EQ(Init::NrTrackedFrames, kFrames);
        if (during) {
            ASSERT_TRUE(chosen) << "the command was not chosen during the run";
        }
    }
};

} // namespace ViewCommands

using namespace ViewCommands;

TEST_P(ViewCommandsDuringARun, TheRunKeepsItsViewAndTheCommandIsRefusedUntilItEnds)
{
    for (const Command& c : commands()) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(placeItems(c));
        ASSERT_NO_FATAL_FAILURE(go(nullptr));
        const std::vector<int32_t> alone = stored();
        const QStringList aloneFile = saved(QStringLiteral("alone"));
        ASSERT_GT(aloneFile.size(), kFrames);

        ASSERT_NO_FATAL_FAILURE(placeItems(c));
        const ViewNow view;
        scripted().beeps = 0;
        ASSERT_NO_FATAL_FAILURE(go(c.choose));
        EXPECT_EQ(ViewNow{}, view) << "the view changed under the run";
        EXPECT_EQ(firstDifference(stored(), alone), "") << "stored values";
        const QStringList file = saved(QStringLiteral("disturbed"));
        EXPECT_EQ(firstDifference(lines(file), lines(aloneFile)), "") << "lines of the saved file";
        if (!c.gesture) {
            EXPECT_GE(scripted().beeps, 1) << "refused without a sign";
        }
        // The controls show the view in force, not the one refused.
        EXPECT_EQ(w().get<QCheckBox>(QStringLiteral("CheckFlipHoriz"))->isChecked(), Init::FlipPictureHoriz);
        EXPECT_EQ(w().get<QCheckBox>(QStringLiteral("CheckFlipVert"))->isChecked(), Init::FlipPictureVert);
        EXPECT_EQ(MenuItems::HorizFlipTypefullscreen()->isChecked(), Init::HorizFlipType == 1);
        EXPECT_EQ(MenuItems::HorizFlipTypetophalf()->isChecked(), Init::HorizFlipType == 2);
        EXPECT_EQ(MenuItems::HorizFlipTypebotttomhalf()->isChecked(), Init::HorizFlipType == 3);
        scripted().modalAnswers.clear();

        // After the run the command takes effect.
        c.choose();
        EXPECT_NE(ViewNow{}, view) << "the command does nothing after the run";
        scripted().modalAnswers.clear();
        w().hide();
        backToPlainView();
    }
}
