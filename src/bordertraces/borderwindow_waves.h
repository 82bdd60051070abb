#pragma once
// The border window's waves view: the displacement map with each wave's onset front drawn
// over it and the stationary contractions marked, the trace of one line with its events'
// onsets, peaks and ends, the tables of waves and events, the rhythm, and the parameters
// as fields. The numbers come from analysis/waves through datafiles/waves_table, read
// from the store's border data as the D-map shows them; this view only shows them.
//
// The figure is drawn through PlotTarget, so "Save as Picture..." (PNG, PDF, SVG) and
// "Print..." here give what the canvas shows, as the other plots do. "Export Waves..."
// runs File > Export Waves....
#include "platform/form.h"
#include "platform/singleton.h"
#ifndef Q_MOC_RUN
#include "analysis/waves.h"
#include "datafiles/waves_table.h"
#endif

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class Canvas;
class Graphics;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;
class QTableView;
class WavesCells;

// A window of its own, with the menu bar every window shows.
class BorderWavesView : public Form, public SingleInstance<BorderWavesView, OnFirstUse::Construct> {
    Q_OBJECT
    friend SingleInstance<BorderWavesView, OnFirstUse::Construct>;

public:
    // The parameters as the fields show them (defaults until changed).
    Waves::Params params() const;
    void setParams(const Waves::Params& p);

    // Reads the store's border data again, analyses them and redraws; with no border
    // data the view says so.
    void FollowData();
    // The wave selected (1-based; 0 none) and the line whose trace is shown.
    int32_t selectedWave() const { return m_selectedWave; }
    void selectWave(int32_t wave);
    int32_t traceLine() const { return m_line; }
    void setTraceLine(int32_t line);

    const Waves::Result& result() const { return m_result; }
    bool hasData() const { return m_lines.has_value(); }
    // Whether lines are being read or waves found beside the window.
    bool working() const { return m_working; }
    // Called on the worker, at each step of the analysis with the share done: tests hold
    // the work there to see the window answer meanwhile.
    std::function<void(double done)> onWorkerStep;

    // The figure, through PlotTarget: on the canvas it repaints the canvas; redirected it
    // draws into the export's surface.
    void PlotWaves();
    QImage PlotPicture();
    Canvas* wavesCanvas() const { return m_canvas; }

    // Where the map and the trace lie on the figure (canvas pixels).
    struct Layout {
        int32_t mapLeft = 0, mapTop = 0, mapWidth = 0, mapHeight = 0;
        int32_t traceTop = 0, traceHeight = 0;
    };
    Layout layout() const;
    // The canvas x of a time and the canvas y of the middle of a line's row on the map.
    int32_t xOfTime(double t) const;
    int32_t yOfLine(int32_t line) const;

    static constexpr int kCanvasWidth = 760;
    static constexpr int kCanvasHeight = 640;

protected:
    BorderWavesView();
    void showEvent(QShowEvent* e) override;

private:
    void build();
    // The parameters' group, its Find waves button finding the waves.
    QWidget* buildParams();
    void analyse();
    // Reads the lines (when `read` is given) and analyses them with `p` beside the window,
    // with the progress shown and Cancel offered; false when stopped, changing nothing then.
    bool work(const WavesTable::Source* read, const Waves::Params& p, std::optional<WavesTable::Lines>* lines,
              Waves::Result* result);
    // After a stop: the waves shown stay where they were found whole on the lines now read
    // (all of `lines`, when given, equal to those shown), and the fields go back to the
    // parameters they were found with, so what is shown and what Export Waves writes agree.
    // False where there is no such result to keep.
    bool keepShown(const std::optional<WavesTable::Lines>* lines);
    // Shows what m_lines, m_result and m_problem hold now.
    void shown();
    void fillTables();
    void draw(Graphics& g);
    void drawMap(Graphics& g, const Layout& l);
    void drawTrace(Graphics& g, const Layout& l);
    void drawTimeAxis(Graphics& g, const Layout& l, int32_t y);
    bool canvasClicked(int32_t x, int32_t y);
    void savePicture();
    void print();

    std::optional<WavesTable::Lines> m_lines;
    Waves::Result m_result;
    Waves::Params m_resultParams;  // what m_result was found with
    QString m_problem;           // why there is nothing to show
    QString m_note;              // said above the rhythm of what is shown
    int32_t m_selectedWave = 0;
    int32_t m_line = 1;
    // The map at one pixel column per time step of the map's width, a row per line.
    QImage m_map;
    double m_low = 0, m_high = 0;   // the map's value range

    Canvas* m_canvas = nullptr;
    QTableView* m_waves = nullptr;
    QTableView* m_events = nullptr;
    WavesCells* m_wavesCells = nullptr;
    WavesCells* m_eventsCells = nullptr;
    QLabel* m_rhythm = nullptr;
    QSpinBox* m_lineBox = nullptr;
    QDoubleSpinBox* m_smoothing = nullptr;
    QDoubleSpinBox* m_baseline = nullptr;
    QCheckBox* m_baselineWhole = nullptr;
    QDoubleSpinBox* m_prominencePct = nullptr;
    QDoubleSpinBox* m_prominenceValue = nullptr;
    QDoubleSpinBox* m_minDuration = nullptr;
    QDoubleSpinBox* m_edge = nullptr;
    QDoubleSpinBox* m_lag = nullptr;
    QSpinBox* m_minLines = nullptr;
    QDoubleSpinBox* m_rhythmWindow = nullptr;
    QDoubleSpinBox* m_band = nullptr;
    bool m_filling = false;
    // Lines read or waves found beside the window: a second start waits for the first's end.
    bool m_working = false;
    bool m_followAgain = false;
};
