/*
 * Reads the store's border data as one series per line, finds waves and their events on them with
 * the parameters in the form, and shows the result in two tables, a text summary and a canvas
 * plot. FollowData reads the store and finds the waves; analyse finds them again on lines already
 * read. Both go through work, which runs as long work with progress and a stop. m_working and
 * m_followAgain defer a FollowData call that arrives during that work until the work ends. shown,
 * fillTables and selectWave then rebuild the view, with m_filling keeping the widgets' own signal
 * handlers from answering changes made by code.
 */
#include "bordertraces/borderwindow_waves.h"
#include "bordertraces/borderwindow_waves_parts.h"

#include "analysis/border_traces.h"
#include "bordertraces/borderwindow.h"
#include "datafiles/longwork.h"
#include "platform/canvas.h"
#include "platform/framesource.h"
#include "platform/frametime.h"
#include "platform/graphics.h"
#include "platform/keys.h"
#include "platform/menuitems.h"
#include "platform/numbers.h"
#include "platform/services.h"
#include "run/items_view.h"
#include "state/init.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

// A table's cells made as they are shown: an hour's tens of thousands of events cost no
// widget each, and the columns are measured once per filling, not once per cell.
class WavesCells : public QAbstractTableModel {
public:
    using Cell = std::function<QString(int row, int column)>;
    // The column count comes from the header list, so the list given here fixes how many columns
    // the table has.
    WavesCells(QStringList headers, QObject* parent) : QAbstractTableModel(parent), m_headers(std::move(headers)) {}

    // The cell function is called only for cells a view asks for, so whatever it reads must hold
    // at least rows entries until the next reset.
    void reset(int rows, Cell cell)
    {
        // The begin and end reset calls make views drop cached rows and sizes, so a shorter result
        // never leaves rows pointing past its end.
        beginResetModel();
        m_rows = rows;
        m_cell = std::move(cell);
        endResetModel();
    }
    // column must be an existing column index; only that header section is told to repaint.
    void setHeader(int column, const QString& text)
    {
        m_headers[column] = text;
        emit headerDataChanged(Qt::Horizontal, column, column);
    }
    // Items have no children, so the model is a flat table.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_headers.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Only display text is served; a row at or past the count set by the last reset, or a
        // table not yet filled, gives an empty value.
        if (role != Qt::DisplayRole || !index.isValid() || !m_cell || index.row() >= m_rows)
            return {};
        return m_cell(index.row(), index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Only column headers have text, since the vertical header is hidden.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_headers.size())
            return m_headers[section];
        return {};
    }

private:
    QStringList m_headers;
    int m_rows = 0;
    Cell m_cell;
};

using BorderWavesParts::kCaution;
using BorderWavesParts::number;

namespace {

// Shown as the problem text when a search is stopped and no earlier result is kept.
const QString kStopped = QStringLiteral("Finding waves was stopped: press Find waves to find them.");
// Shown as a note above the summary when a stopped search leaves the earlier waves in place.
const QString kKept =
    QStringLiteral("Finding waves was stopped: the waves shown are those found before, with the parameters shown.");

// Whether two readings of lines hold the same values bit for bit (a value not found is NaN
// in both), at the same times and places.
bool sameLines(const WavesTable::Lines& a, const WavesTable::Lines& b)
{
    // Bytes are compared, not values, so NaN matches NaN where == would fail; the empty check
    // keeps memcmp away from the data pointers of empty vectors.
    const auto same = [](const std::vector<double>& x, const std::vector<double>& y) {
        return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0);
    };
    // The cheap checks of unit, kind, first frame and sizes come before any per-line compare.
    if (a.unit != b.unit || a.quantity != b.quantity || a.alongObject != b.alongObject
        || a.series.firstFrame != b.series.firstFrame || !same(a.series.times, b.series.times)
        || !same(a.series.positions, b.series.positions) || a.series.values.size() != b.series.values.size())
        return false;
    for (size_t i = 0; i < a.series.values.size(); ++i)
        if (!same(a.series.values[i], b.series.values[i]))
            return false;
    return true;
}

// The border data of the store as a data set of the range, as the D-map shows them.
std::optional<DataFiles::TrackedData> storeData(QString* problem)
{
    // problem must point to a string; it is set on both failures and left alone on success.
    if (!Init::BorderDataAvailable) {
        *problem = QStringLiteral("There are no border data: track a border or open a border file.");
        return std::nullopt;
    }
    DataFiles::TrackedData d;
    d.kind = DataFiles::Kind::Border;
    d.scanBorderType = Init::ScanBorderType;
    // Example: a step count of 0 becomes 1, and one above kLastTrace becomes kLastTrace.
    d.stepCount = std::clamp(Init::NrBorderSteps, 1, BorderTraces::kLastTrace);
    d.startTrackNr = std::max(Init::StartTrackNr, 1);
    // The stop is held to what Init::BorderBuf.upper(2) reports, so a stop track past the buffer
    // is cut back.
    d.stopTrackNr = std::min(Init::StopTrackNr, Init::BorderBuf.upper(2));
    d.selTopY = ItemsView::DataOnCanvas(ItemsView::Data::Borders).selectionTopInData();
    d.calibPixels = Init::CalibPixels;
    d.calibMillimeters = Init::CalibMillimeters;
    d.fps = Init::newFPS;
    // !(fps > 0) rejects a NaN rate as well as zero and negative ones.
    if (d.frameCount() < 2 || !(Init::newFPS > 0)) {
        *problem = QStringLiteral("The border data hold fewer than two frames.");
        return std::nullopt;
    }
    // One zero count per frame of the range.
    d.syncCounts.assign(size_t(d.frameCount()), 0);
    // The lines are read from the store's table as they are made: no copy of it first.
    d.valuesInStore = true;
    return d;
}

// Times for frames first through last inclusive, from the movie when one is open and from the
// frame number and rate otherwise; empty when last is before first.
std::vector<double> frameTimes(int32_t first, int32_t last)
{
    std::vector<double> times;
    MovieReader* movie = FrameSource::movie();
    for (int32_t f = first; f <= last; ++f)
        times.push_back(movie ? FrameSource::OwnTimeOfFrame(*movie, f, Init::newFPS, Init::TotalNrFrames)
                              : FrameNumberTime(f, Init::newFPS));
    return times;
}

QDoubleSpinBox* spin(QWidget* parent, const char* name, double lo, double hi, double step, int decimals)
{
    auto* b = new QDoubleSpinBox(parent);
    b->setObjectName(QLatin1String(name));
    // The C locale keeps the decimal point as a dot on every system.
    b->setLocale(QLocale::c());
    b->setRange(lo, hi);
    b->setSingleStep(step);
    b->setDecimals(decimals);
    // With keyboard tracking off, a typed value is taken only when the edit ends, not at each key.
    b->setKeyboardTracking(false);
    return b;
}

QTableView* table(QWidget* parent, const char* name, WavesCells* cells)
{
    auto* t = new QTableView(parent);
    t->setObjectName(QLatin1String(name));
    t->setModel(cells);
    // Read only, and chosen by whole rows, so a selection names events or waves rather than cells.
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::ExtendedSelection);
    t->verticalHeader()->setVisible(false);
    // Rows of one height, so scrolling an hour's events measures none of them.
    t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 6);
    // Columns sized once per filling, from the first rows (they hold every kind of cell).
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    t->horizontalHeader()->setResizeContentsPrecision(500);
    return t;
}

} // namespace

// build must run before the size hint is read, since the content has no layout until then.
BorderWavesView::BorderWavesView() : Form(QStringLiteral("Waves (Border Window)"), 1400, 900)
{
    setObjectName(QStringLiteral("BorderWavesView"));
    build();
    const QSize size = content()->sizeHint();
    setContentSize(size.width(), size.height());
}

QWidget* BorderWavesView::buildParams()
{
    auto* params = new QGroupBox(QStringLiteral("Parameters"), this);
    auto* form = new QFormLayout(params);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // Each box's range bounds what params can return: for example the onset share stays within 0
    // to 0.99 and the least lines within 1 to kLastTrace.
    m_smoothing = spin(params, "WavesSmoothing", 0, 60, 0.1, 2);
    m_baseline = spin(params, "WavesBaseline", 0.1, 3600, 1, 1);
    m_baselineWhole = new QCheckBox(QStringLiteral("whole-record baseline"), params);
    m_baselineWhole->setObjectName(QStringLiteral("WavesBaselineWhole"));
    m_prominencePct = spin(params, "WavesProminencePct", 0, 99, 0.5, 1);
    m_prominenceValue = spin(params, "WavesProminenceValue", 0, 1000, 0.05, 3);
    m_minDuration = spin(params, "WavesMinDuration", 0, 600, 0.1, 2);
    m_edge = spin(params, "WavesOnsetShare", 0, 0.99, 0.01, 2);
    m_lag = spin(params, "WavesLag", 0, 600, 0.1, 2);
    m_minLines = new QSpinBox(params);
    m_minLines->setObjectName(QStringLiteral("WavesMinLines"));
    m_minLines->setRange(1, BorderTraces::kLastTrace);
    m_rhythmWindow = spin(params, "WavesRhythmWindow", 0, 1440, 0.5, 1);
    m_band = spin(params, "WavesBand", 0, 10, 0.01, 3);
    form->addRow(QStringLiteral("smoothing (s)"), m_smoothing);
    form->addRow(QStringLiteral("baseline window (s)"), m_baseline);
    form->addRow(QString(), m_baselineWhole);
    form->addRow(QStringLiteral("prominence (% of baseline)"), m_prominencePct);
    form->addRow(QStringLiteral("or prominence (mm; 0: %)"), m_prominenceValue);
    form->addRow(QStringLiteral("least duration (s)"), m_minDuration);
    form->addRow(QStringLiteral("onset and end at (share of depth)"), m_edge);
    form->addRow(QStringLiteral("lag window (s)"), m_lag);
    form->addRow(QStringLiteral("least lines of a wave"), m_minLines);
    form->addRow(QStringLiteral("rhythm window (min; 0: whole)"), m_rhythmWindow);
    form->addRow(QStringLiteral("band around dominant (Hz)"), m_band);
    auto* find = new QPushButton(QStringLiteral("Find waves"), params);
    find->setObjectName(QStringLiteral("WavesFind"));
    form->addRow(find);
    // The lines kept from the last reading are reused when present, so pressing the button after
    // changing parameters costs no new reading of the store.
    connect(find, &QPushButton::clicked, this, [this] {
        // Lines whose reading was stopped are read first.
        if (m_lines)
            analyse();
        else
            FollowData();
    });
    return params;
}

void BorderWavesView::build()
{
    QWidget* page = content();
    auto* root = new QHBoxLayout(page);
    // The canvas has a fixed size; its paint and click handlers go to draw and canvasClicked.
    m_canvas = new Canvas(page);
    m_canvas->setObjectName(QStringLiteral("WavesCanvas"));
    m_canvas->setCanvasSize(kCanvasWidth, kCanvasHeight);
    m_canvas->setFixedSize(kCanvasWidth, kCanvasHeight);
    m_canvas->onPaint = [this](Graphics& g) { draw(g); };
    m_canvas->onMouseDown = [this](int x, int y) { return canvasClicked(x, y); };
    root->addWidget(m_canvas, 0, Qt::AlignTop);

    auto* side = new QVBoxLayout;
    root->addLayout(side, 1);

    side->addWidget(buildParams());
    // Defaults are loaded only after buildParams, since setParams writes into the boxes it makes.
    setParams(Waves::Params{});

    m_rhythm = new QLabel(this);
    m_rhythm->setObjectName(QStringLiteral("WavesRhythm"));
    m_rhythm->setWordWrap(true);
    m_rhythm->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Room for four lines (the note and the three summary lines), so the tables below do not move
    // as the text changes.
    m_rhythm->setMinimumHeight(4 * m_rhythm->fontMetrics().lineSpacing() + 4);
    side->addWidget(m_rhythm);

    // Headers 4 and 7 here, and header 5 of the events, are rewritten with the data's unit in
    // fillTables.
    m_wavesCells = new WavesCells({QStringLiteral("wave"), QStringLiteral("kind"), QStringLiteral("start (s)"),
                                   QStringLiteral("lines"), QStringLiteral("velocity"), QStringLiteral("R²"),
                                   QStringLiteral("direction"), QStringLiteral("amplitude"), QStringLiteral("%FS")},
                                  this);
    m_eventsCells = new WavesCells({QStringLiteral("line"), QStringLiteral("wave"), QStringLiteral("onset (s)"),
                                    QStringLiteral("peak (s)"), QStringLiteral("end (s)"), QStringLiteral("amplitude"),
                                    QStringLiteral("%FS"), QStringLiteral("duration (s)")},
                                   this);
    m_waves = table(this, "WavesTable", m_wavesCells);
    m_events = table(this, "WavesEvents", m_eventsCells);
    side->addWidget(new QLabel(QStringLiteral("Waves (click one to select its events):"), this));
    side->addWidget(m_waves, 1);
    side->addWidget(new QLabel(QStringLiteral("Events:"), this));
    side->addWidget(m_events, 1);

    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("trace of line"), this));
    m_lineBox = new QSpinBox(this);
    m_lineBox->setObjectName(QStringLiteral("WavesLine"));
    m_lineBox->setRange(1, 1);
    row->addWidget(m_lineBox);
    row->addStretch(1);
    side->addLayout(row);

    auto* buttons = new QHBoxLayout;
    auto* exportButton = new QPushButton(QStringLiteral("Export Waves..."), this);
    exportButton->setObjectName(QStringLiteral("WavesExport"));
    auto* picture = new QPushButton(QStringLiteral("Save as Picture..."), this);
    picture->setObjectName(QStringLiteral("WavesPicture"));
    auto* printButton = new QPushButton(QStringLiteral("Print..."), this);
    printButton->setObjectName(QStringLiteral("WavesPrint"));
    buttons->addWidget(exportButton);
    buttons->addWidget(picture);
    buttons->addWidget(printButton);
    side->addLayout(buttons);

    // Ignored while code is filling or selecting, which set the box themselves and plot
    // afterwards.
    connect(m_lineBox, &QSpinBox::valueChanged, this, [this](int v) {
        if (!m_filling)
            setTraceLine(v);
    });
    // Only the first selected index counts; its row gives the wave, and the wave's own number is
    // passed on.
    connect(m_waves->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_filling)
            return;
        const QModelIndexList chosen = m_waves->selectionModel()->selectedIndexes();
        if (!chosen.isEmpty() && size_t(chosen.front().row()) < m_result.waves.size())
            selectWave(m_result.waves[size_t(chosen.front().row())].number);
    });
    // Clicking an event shows the trace of that event's line.
    connect(m_events, &QTableView::clicked, this, [this](const QModelIndex& i) {
        if (i.isValid() && size_t(i.row()) < m_result.events.size())
            setTraceLine(m_result.events[size_t(i.row())].line);
    });
    // Exporting goes through the file menu's action; nothing happens when there is none.
    connect(exportButton, &QPushButton::clicked, this, [] {
        if (QAction* a = MenuItems::FileExportWaves())
            a->trigger();
    });
    connect(picture, &QPushButton::clicked, this, [this] { savePicture(); });
    connect(printButton, &QPushButton::clicked, this, [this] { print(); });
}

// Reads the form as it stands, which may differ from the parameters of the waves shown.
Waves::Params BorderWavesView::params() const
{
    Waves::Params p;
    p.smoothingS = m_smoothing->value();
    p.baselineS = m_baseline->value();
    p.baselineWholeRecord = m_baselineWhole->isChecked();
    p.prominencePercent = m_prominencePct->value();
    p.prominenceValue = m_prominenceValue->value();
    p.minDurationS = m_minDuration->value();
    p.edgeFraction = m_edge->value();
    p.lagS = m_lag->value();
    p.minLines = m_minLines->value();
    p.rhythmWindowMin = m_rhythmWindow->value();
    p.bandHz = m_band->value();
    return p;
}

// The boxes clamp and round what they are given: a baseline of 0 becomes 0.1 and a smoothing of
// 1.234 becomes 1.23, so params may not give back p.
void BorderWavesView::setParams(const Waves::Params& p)
{
    m_smoothing->setValue(p.smoothingS);
    m_baseline->setValue(p.baselineS);
    m_baselineWhole->setChecked(p.baselineWholeRecord);
    m_prominencePct->setValue(p.prominencePercent);
    m_prominenceValue->setValue(p.prominenceValue);
    m_minDuration->setValue(p.minDurationS);
    m_edge->setValue(p.edgeFraction);
    m_lag->setValue(p.lagS);
    m_minLines->setValue(p.minLines);
    m_rhythmWindow->setValue(p.rhythmWindowMin);
    m_band->setValue(p.bandHz);
}

void BorderWavesView::showEvent(QShowEvent* e)
{
    // Each time the window is shown the store is read again.
    Form::showEvent(e);
    FollowData();
}

void BorderWavesView::FollowData()
{
    // work keeps the window answering while it runs, so this can be called during it; the caller
    // that started the work sees the flag and starts again afterwards.
    if (m_working) {
        // The data changed under the lines being read: read them again once that ends.
        m_followAgain = true;
        return;
    }
    m_followAgain = false;
    QString problem;
    std::optional<WavesTable::Lines> lines;
    Waves::Result result;
    const Waves::Params p = params();
    bool stopped = false;
    std::optional<DataFiles::TrackedData> d = storeData(&problem);
    if (d) {
        // The source points into d, which lives until the end of this block, long enough for work
        // to run to completion.
        WavesTable::Source src{&*d, frameTimes(d->startTrackNr, d->stopTrackNr)};
        if (const QString why = WavesTable::check(src); !why.isEmpty())
            problem = QStringLiteral("The waves cannot be read: %1.").arg(why);
        else
            stopped = !work(&src, p, &lines, &result);
    }
    // Data changed while this reading ran: its lines and waves are dropped and the store is read
    // anew.
    if (m_followAgain) {
        FollowData();
        return;
    }
    // Stopped on the very lines shown (the view shown again, a file read that changed no
    // value): their waves still hold. On other lines they would speak of data no longer there.
    if (stopped && keepShown(&lines))
        return;
    // A stop that keeps nothing shown replaces the view, and the stop's text wins over any problem
    // found.
    m_lines = std::move(lines);
    m_result = std::move(result);
    m_resultParams = p;
    m_problem = stopped ? kStopped : problem;
    m_note.clear();
    // Wave numbers belong to the result they came from, so no wave stays selected.
    m_selectedWave = 0;
    shown();
}

void BorderWavesView::analyse()
{
    // Nothing is done while work runs or before any lines were read.
    if (m_working || !m_lines)
        return;
    Waves::Result result;
    const Waves::Params p = params();
    // No source is given, so work leaves m_lines as they are and only finds waves on them.
    const bool whole = work(nullptr, p, &m_lines, &result);
    if (m_followAgain) {
        FollowData();
        return;
    }
    // The lines are unchanged here, so keepShown is asked to check nothing about them.
    if (!whole && keepShown(nullptr))
        return;
    m_result = std::move(result);
    m_resultParams = p;
    // A stopped search that keeps nothing shows an empty result with the stop text.
    m_problem = whole ? QString() : kStopped;
    m_note.clear();
    shown();
}

bool BorderWavesView::keepShown(const std::optional<WavesTable::Lines>* lines)
{
    // Only a result that was shown without a problem can be kept.
    if (!m_lines || !m_problem.isEmpty())
        return false;
    // When new lines are given they must exist and match the shown ones bit for bit; otherwise the
    // old waves would describe other data.
    if (lines && (!*lines || !sameLines(**lines, *m_lines)))
        return false;
    // The form is set back to the parameters of the kept waves, so what the form shows matches the
    // waves listed.
    setParams(m_resultParams);
    m_note = kKept;
    shown();
    return true;
}

bool BorderWavesView::work(const WavesTable::Source* read, const Waves::Params& p,
                           std::optional<WavesTable::Lines>* lines, Waves::Result* result)
{
    // A bad parameter set is reported, yet the work below still runs: it reads lines but finds no
    // waves, and unless stopped the call returns true with an empty result.
    if (const std::string why = Waves::Check(p); !why.empty()) {
        services().MsgBox(QStringLiteral("The waves could not be found: %1.").arg(QString::fromStdString(why)),
                          kCaution);
    }
    // An hour of border data takes minutes: the window goes on answering (and the program
    // ends on Quit or a signal) while the lines are read and the waves found beside it.
    Keys::resetCancel();
    bool stopped = false;
    // Set for the whole run, so FollowData calls arriving meanwhile are deferred instead of
    // starting a second run.
    m_working = true;
    DataFiles::runLong(QStringLiteral("Finding waves"), [&](DataFiles::WorkState& state) {
        // Reading takes the first tenth of the progress. Example: with reading done and the search
        // half done, progress is 0.1 + 0.9 * 0.5 = 0.55; without reading it is 0.5.
        const double readShare = read ? 0.1 : 0.0;
        if (read)
            *lines = WavesTable::lines(*read);
        state.done = readShare;
        // Lines that could not be read leave the result empty.
        if (!*lines || !Waves::Check(p).empty())
            return;
        *result = WavesTable::analyse(**lines, p, [&](double done) {
            if (onWorkerStep)
                onWorkerStep(done);
            state.done = readShare + (1 - readShare) * done;
            // Once a stop is seen it stays, even if the stop request is cleared later in the run.
            stopped = stopped || state.stop;
            return !stopped;
        });
    });
    m_working = false;
    // A stop asked for while the last of it was done still stops it: the user was told nothing
    // of the result yet.
    if (stopped || Keys::UserCancelled()) {
        *result = {};
        return false;
    }
    return true;
}

void BorderWavesView::shown()
{
    // The image of the former result is dropped.
    m_map = QImage();
    if (m_lines) {
        const int32_t lines = int32_t(m_lines->series.values.size());
        m_line = std::clamp(m_line, 1, std::max(lines, 1));
    }
    // Waves are numbered from 1, so a number past the count selects none.
    if (m_selectedWave > int32_t(m_result.waves.size()))
        m_selectedWave = 0;
    fillTables();
    PlotWaves();
}

void BorderWavesView::fillTables()
{
    // Held through the model resets and box changes below, so the tables' and box's handlers stay
    // quiet.
    m_filling = true;
    const QString unit = m_lines ? m_lines->unit : QStringLiteral("mm");
    m_wavesCells->setHeader(4, QStringLiteral("velocity (%1/s)").arg(unit));
    m_wavesCells->setHeader(7, QStringLiteral("amplitude (%1)").arg(unit));
    m_eventsCells->setHeader(5, QStringLiteral("amplitude (%1)").arg(unit));
    // Cells read m_result only when shown, so an hour's events build no text until scrolled to.
    m_wavesCells->reset(int(m_result.waves.size()), [this](int row, int column) {
        const Waves::Wave& w = m_result.waves[size_t(row)];
        switch (column) {
        case 0: return QString::number(w.number);
        case 1: return w.stationary ? QStringLiteral("stationary") : QStringLiteral("wave");
        case 2: return number(w.startS, 2);
        case 3: return QString::number(w.lines.size());
        case 4: return number(w.velocity, 2);
        case 5: return number(w.r2, 3);
        case 6: return QString::fromStdString(Waves::DirectionText(w));
        case 7: return number(w.meanAmplitude, 3);
        case 8: return number(w.meanFs, 1);
        default: return QString();
        }
    });
    m_eventsCells->reset(int(m_result.events.size()), [this](int row, int column) {
        const Waves::Event& e = m_result.events[size_t(row)];
        switch (column) {
        case 0: return QString::number(e.line);
        // An event with no wave number above 0 belongs to no wave and shows a blank.
        case 1: return e.wave > 0 ? QString::number(e.wave) : QString();
        case 2: return number(e.onsetS, 3);
        case 3: return number(e.peakS, 3);
        case 4: return number(e.endS, 3);
        case 5: return number(e.amplitude, 3);
        case 6: return number(e.fs, 1);
        case 7: return number(e.durationS, 2);
        default: return QString();
        }
    });
    // Every column in sight: the tables take the width their columns need.
    for (QTableView* t : {m_waves, m_events}) {
        t->resizeColumnsToContents();
        // The least width is the columns' whole length plus a vertical scroll bar and both frames,
        // so no column is hidden behind the scroll bar.
        t->setMinimumWidth(t->horizontalHeader()->length() + t->verticalScrollBar()->sizeHint().width() +
                           2 * t->frameWidth());
    }
    const int32_t lines = m_lines ? int32_t(m_lines->series.values.size()) : 1;
    // The range is set before the value, so the value is not clamped to the former range.
    m_lineBox->setRange(1, std::max(lines, 1));
    m_lineBox->setValue(m_line);

    QString text;
    // Without lines, or with a problem, the problem text replaces the summary; with lines, no
    // problem and no rhythm, the text is empty.
    if (!m_lines || !m_problem.isEmpty()) {
        text = m_problem;
    } else if (!m_result.rhythm.empty()) {
        // The summary is taken from the first rhythm entry only.
        const Waves::Rhythm& all = m_result.rhythm.front();
        int32_t waves = 0, stationary = 0;
        for (const Waves::Wave& w : m_result.waves)
            (w.stationary ? stationary : waves) += 1;
        text = QStringLiteral("%1 waves, %2 stationary, %3 events on %4 lines.\n")
                   .arg(waves)
                   .arg(stationary)
                   .arg(m_result.events.size())
                   .arg(lines);
        // A frequency that is not finite gets a sentence of its own instead of a number.
        text += std::isfinite(all.frequencyPerMin)
                    ? QStringLiteral("Frequency %1 /min from %2 intervals (SD %3 s).\n")
                          .arg(number(all.frequencyPerMin, 2))
                          .arg(all.intervals)
                          .arg(std::isfinite(all.intervalSdS) ? number(all.intervalSdS, 2) : QStringLiteral("-"))
                    : QStringLiteral("Frequency: fewer than two onsets on any line.\n");
        text += std::isfinite(all.dominantHz)
                    ? QStringLiteral("Dominant frequency %1 Hz (%2 /min), %3 % of the power within ±%4 Hz.")
                          .arg(number(all.dominantHz, 4))
                          .arg(number(all.dominantHz * 60, 2))
                          .arg(number(all.powerShare * 100, 1))
                          .arg(Str(params().bandHz))
                    : QStringLiteral("Dominant frequency: too few values.");
    }
    // The note goes first, above the summary or the problem.
    if (!m_note.isEmpty())
        text = m_note + QLatin1Char('\n') + text;
    m_rhythm->setText(text);
    // The window grows to show every column and caption whole.
    if (QLayout* l = content()->layout())
        l->activate();
    // Expanded to the current size as well, so the window grows when needed and never shrinks
    // here.
    const QSize want =
        content()->sizeHint().expandedTo(content()->minimumSizeHint()).expandedTo(content()->size());
    if (want != content()->size())
        setContentSize(want.width(), want.height());
    // Cleared before selectWave, which sets and restores the guard itself.
    m_filling = false;
    selectWave(m_selectedWave);
}

void BorderWavesView::selectWave(int32_t wave)
{
    // 0 means no wave; any number outside 0 to the wave count becomes 0.
    if (wave < 0 || wave > int32_t(m_result.waves.size()))
        wave = 0;
    m_selectedWave = wave;
    const bool was = m_filling;
    // Guarded so selecting the row does not call this again through the selection handler, and
    // setting the line box does not call setTraceLine.
    m_filling = true;
    m_events->clearSelection();
    if (wave > 0) {
        m_waves->selectRow(wave - 1);
        // The wave's events in one selection, runs of neighbouring rows each one range.
        QItemSelection chosen;
        // The index of the last column, so each range covers whole rows.
        const int columns = m_eventsCells->columnCount() - 1;
        int first = -1, runStart = -1, runEnd = -1;
        const auto endRun = [&] {
            if (runStart >= 0)
                chosen.select(m_eventsCells->index(runStart, 0), m_eventsCells->index(runEnd, columns));
        };
        for (size_t i = 0; i < m_result.events.size(); ++i) {
            if (m_result.events[i].wave != wave)
                continue;
            const int row = int(i);
            if (first < 0)
                first = row;
            // runStart < 0 starts the first run even at row 0, where row equals runEnd + 1.
            // Example: events of the wave at rows 4, 5, 6 and 9 give the ranges 4 to 6 and 9 to 9.
            if (row != runEnd + 1 || runStart < 0) {
                endRun();
                runStart = row;
            }
            runEnd = row;
        }
        endRun();
        // One select call with a few ranges instead of one per row, so a wave's many events cost
        // one selection change.
        m_events->selectionModel()->select(chosen, QItemSelectionModel::Select);
        if (first >= 0)
            m_events->scrollTo(m_eventsCells->index(first, 0));
        // The trace shown becomes the wave's origin line.
        m_line = m_result.waves[size_t(wave - 1)].originLine;
        m_lineBox->setValue(m_line);
    } else {
        m_waves->clearSelection();
    }
    // The guard is restored, not cleared, so a call made while filling leaves the caller's guard
    // in place.
    m_filling = was;
    PlotWaves();
}

void BorderWavesView::setTraceLine(int32_t line)
{
    const int32_t lines = m_lines ? int32_t(m_lines->series.values.size()) : 1;
    // Held within the lines read, or to 1 with no lines.
    m_line = std::clamp(line, 1, std::max(lines, 1));
    const bool was = m_filling;
    m_filling = true;
    // The box is set under the guard so its handler does not call this method again.
    m_lineBox->setValue(m_line);
    m_filling = was;
    PlotWaves();
}
