#include "bordertraces/borderwindow_waves.h"

#include "analysis/border_traces.h"
#include "bordertraces/borderwindow.h"
#include "datafiles/longwork.h"
#include "platform/atomicsave.h"
#include "platform/canvas.h"
#include "platform/framesource.h"
#include "platform/frametime.h"
#include "platform/graphics.h"
#include "platform/keys.h"
#include "platform/menuitems.h"
#include "platform/numbers.h"
#include "platform/plotexport.h"
#include "platform/plottarget.h"
#include "platform/services.h"
#include "run/items_view.h"
#include "state/init.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageWriter>
#include <QLabel>
#include <QPageLayout>
#include <QPrinter>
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
    WavesCells(QStringList headers, QObject* parent) : QAbstractTableModel(parent), m_headers(std::move(headers)) {}

    void reset(int rows, Cell cell)
    {
        beginResetModel();
        m_rows = rows;
        m_cell = std::move(cell);
        endResetModel();
    }
    void setHeader(int column, const QString& text)
    {
        m_headers[column] = text;
        emit headerDataChanged(Qt::Horizontal, column, column);
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_headers.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid() || !m_cell || index.row() >= m_rows)
            return {};
        return m_cell(index.row(), index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_headers.size())
            return m_headers[section];
        return {};
    }

private:
    QStringList m_headers;
    int m_rows = 0;
    Cell m_cell;
};

namespace {

// Colours of the fronts: a wave toward the last line, toward the first, one whose lines
// all start at once; a stationary contraction.
constexpr Color kTowardLast = RGB(220, 30, 30);
constexpr Color kTowardFirst = RGB(30, 90, 230);
constexpr Color kNoDirection = RGB(0, 160, 0);
constexpr Color kStationary = RGB(255, 150, 0);
constexpr Color kOnset = RGB(0, 150, 0);
constexpr Color kPeak = RGB(220, 30, 30);
constexpr Color kEnd = RGB(30, 90, 230);
constexpr int kCaution = 48;
const QString kStopped = QStringLiteral("Finding waves was stopped: press Find waves to find them.");
const QString kKept =
    QStringLiteral("Finding waves was stopped: the waves shown are those found before, with the parameters shown.");

// Whether two readings of lines hold the same values bit for bit (a value not found is NaN
// in both), at the same times and places.
bool sameLines(const WavesTable::Lines& a, const WavesTable::Lines& b)
{
    const auto same = [](const std::vector<double>& x, const std::vector<double>& y) {
        return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0);
    };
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
    if (!Init::BorderDataAvailable) {
        *problem = QStringLiteral("There are no border data: track a border or open a border file.");
        return std::nullopt;
    }
    DataFiles::TrackedData d;
    d.kind = DataFiles::Kind::Border;
    d.scanBorderType = Init::ScanBorderType;
    d.stepCount = std::clamp(Init::NrBorderSteps, 1, BorderTraces::kLastTrace);
    d.startTrackNr = std::max(Init::StartTrackNr, 1);
    d.stopTrackNr = std::min(Init::StopTrackNr, Init::BorderBuf.upper(2));
    d.selTopY = ItemsView::DataOnCanvas(ItemsView::Data::Borders).selectionTopInData();
    d.calibPixels = Init::CalibPixels;
    d.calibMillimeters = Init::CalibMillimeters;
    d.fps = Init::newFPS;
    if (d.frameCount() < 2 || !(Init::newFPS > 0)) {
        *problem = QStringLiteral("The border data hold fewer than two frames.");
        return std::nullopt;
    }
    d.syncCounts.assign(size_t(d.frameCount()), 0);
    // The lines are read from the store's table as they are made: no copy of it first.
    d.valuesInStore = true;
    return d;
}

std::vector<double> frameTimes(int32_t first, int32_t last)
{
    std::vector<double> times;
    MovieReader* movie = FrameSource::movie();
    for (int32_t f = first; f <= last; ++f)
        times.push_back(movie ? FrameSource::OwnTimeOfFrame(*movie, f, Init::newFPS, Init::TotalNrFrames)
                              : FrameNumberTime(f, Init::newFPS));
    return times;
}

QString number(double v, int decimals)
{
    return std::isfinite(v) ? QString::number(v, 'f', decimals) : QString();
}

// A tick step of about `pixels` apart for `span` seconds over `width` pixels.
double tickStep(double span, int32_t width, int32_t pixels)
{
    static const double steps[] = {0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200};
    for (double s : steps)
        if (width > 0 && s / span * width >= pixels)
            return s;
    return steps[std::size(steps) - 1];
}

QDoubleSpinBox* spin(QWidget* parent, const char* name, double lo, double hi, double step, int decimals)
{
    auto* b = new QDoubleSpinBox(parent);
    b->setObjectName(QLatin1String(name));
    b->setLocale(QLocale::c());
    b->setRange(lo, hi);
    b->setSingleStep(step);
    b->setDecimals(decimals);
    b->setKeyboardTracking(false);
    return b;
}

QTableView* table(QWidget* parent, const char* name, WavesCells* cells)
{
    auto* t = new QTableView(parent);
    t->setObjectName(QLatin1String(name));
    t->setModel(cells);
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

BorderWavesView::BorderWavesView() : Form(QStringLiteral("Waves (Border Window)"), 1400, 900)
{
    setObjectName(QStringLiteral("BorderWavesView"));
    build();
    const QSize size = content()->sizeHint();
    setContentSize(size.width(), size.height());
}

void BorderWavesView::build()
{
    QWidget* page = content();
    auto* root = new QHBoxLayout(page);
    m_canvas = new Canvas(page);
    m_canvas->setObjectName(QStringLiteral("WavesCanvas"));
    m_canvas->setCanvasSize(kCanvasWidth, kCanvasHeight);
    m_canvas->setFixedSize(kCanvasWidth, kCanvasHeight);
    m_canvas->onPaint = [this](Graphics& g) { draw(g); };
    m_canvas->onMouseDown = [this](int x, int y) { return canvasClicked(x, y); };
    root->addWidget(m_canvas, 0, Qt::AlignTop);

    auto* side = new QVBoxLayout;
    root->addLayout(side, 1);

    auto* params = new QGroupBox(QStringLiteral("Parameters"), this);
    auto* form = new QFormLayout(params);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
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
    side->addWidget(params);
    setParams(Waves::Params{});

    m_rhythm = new QLabel(this);
    m_rhythm->setObjectName(QStringLiteral("WavesRhythm"));
    m_rhythm->setWordWrap(true);
    m_rhythm->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_rhythm->setMinimumHeight(4 * m_rhythm->fontMetrics().lineSpacing() + 4);
    side->addWidget(m_rhythm);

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

    connect(find, &QPushButton::clicked, this, [this] {
        // Lines whose reading was stopped are read first.
        if (m_lines)
            analyse();
        else
            FollowData();
    });
    connect(m_lineBox, &QSpinBox::valueChanged, this, [this](int v) {
        if (!m_filling)
            setTraceLine(v);
    });
    connect(m_waves->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_filling)
            return;
        const QModelIndexList chosen = m_waves->selectionModel()->selectedIndexes();
        if (!chosen.isEmpty() && size_t(chosen.front().row()) < m_result.waves.size())
            selectWave(m_result.waves[size_t(chosen.front().row())].number);
    });
    connect(m_events, &QTableView::clicked, this, [this](const QModelIndex& i) {
        if (i.isValid() && size_t(i.row()) < m_result.events.size())
            setTraceLine(m_result.events[size_t(i.row())].line);
    });
    connect(exportButton, &QPushButton::clicked, this, [] {
        if (QAction* a = MenuItems::FileExportWaves())
            a->trigger();
    });
    connect(picture, &QPushButton::clicked, this, [this] { savePicture(); });
    connect(printButton, &QPushButton::clicked, this, [this] { print(); });
}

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
    Form::showEvent(e);
    FollowData();
}

void BorderWavesView::FollowData()
{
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
        WavesTable::Source src{&*d, frameTimes(d->startTrackNr, d->stopTrackNr)};
        if (const QString why = WavesTable::check(src); !why.isEmpty())
            problem = QStringLiteral("The waves cannot be read: %1.").arg(why);
        else
            stopped = !work(&src, p, &lines, &result);
    }
    if (m_followAgain) {
        FollowData();
        return;
    }
    // Stopped on the very lines shown (the view shown again, a file read that changed no
    // value): their waves still hold. On other lines they would speak of data no longer there.
    if (stopped && keepShown(&lines))
        return;
    m_lines = std::move(lines);
    m_result = std::move(result);
    m_resultParams = p;
    m_problem = stopped ? kStopped : problem;
    m_note.clear();
    m_selectedWave = 0;
    shown();
}

void BorderWavesView::analyse()
{
    if (m_working || !m_lines)
        return;
    Waves::Result result;
    const Waves::Params p = params();
    const bool whole = work(nullptr, p, &m_lines, &result);
    if (m_followAgain) {
        FollowData();
        return;
    }
    if (!whole && keepShown(nullptr))
        return;
    m_result = std::move(result);
    m_resultParams = p;
    m_problem = whole ? QString() : kStopped;
    m_note.clear();
    shown();
}

bool BorderWavesView::keepShown(const std::optional<WavesTable::Lines>* lines)
{
    if (!m_lines || !m_problem.isEmpty())
        return false;
    if (lines && (!*lines || !sameLines(**lines, *m_lines)))
        return false;
    setParams(m_resultParams);
    m_note = kKept;
    shown();
    return true;
}

bool BorderWavesView::work(const WavesTable::Source* read, const Waves::Params& p,
                           std::optional<WavesTable::Lines>* lines, Waves::Result* result)
{
    if (const std::string why = Waves::Check(p); !why.empty()) {
        services().MsgBox(QStringLiteral("The waves could not be found: %1.").arg(QString::fromStdString(why)),
                          kCaution);
    }
    // An hour of border data takes minutes: the window goes on answering (and the program
    // ends on Quit or a signal) while the lines are read and the waves found beside it.
    Keys::resetCancel();
    bool stopped = false;
    m_working = true;
    DataFiles::runLong(QStringLiteral("Finding waves"), [&](DataFiles::WorkState& state) {
        const double readShare = read ? 0.1 : 0.0;
        if (read)
            *lines = WavesTable::lines(*read);
        state.done = readShare;
        if (!*lines || !Waves::Check(p).empty())
            return;
        *result = WavesTable::analyse(**lines, p, [&](double done) {
            if (onWorkerStep)
                onWorkerStep(done);
            state.done = readShare + (1 - readShare) * done;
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
    m_map = QImage();
    if (m_lines) {
        const int32_t lines = int32_t(m_lines->series.values.size());
        m_line = std::clamp(m_line, 1, std::max(lines, 1));
    }
    if (m_selectedWave > int32_t(m_result.waves.size()))
        m_selectedWave = 0;
    fillTables();
    PlotWaves();
}

void BorderWavesView::fillTables()
{
    m_filling = true;
    const QString unit = m_lines ? m_lines->unit : QStringLiteral("mm");
    m_wavesCells->setHeader(4, QStringLiteral("velocity (%1/s)").arg(unit));
    m_wavesCells->setHeader(7, QStringLiteral("amplitude (%1)").arg(unit));
    m_eventsCells->setHeader(5, QStringLiteral("amplitude (%1)").arg(unit));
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
        t->setMinimumWidth(t->horizontalHeader()->length() + t->verticalScrollBar()->sizeHint().width() +
                           2 * t->frameWidth());
    }
    const int32_t lines = m_lines ? int32_t(m_lines->series.values.size()) : 1;
    m_lineBox->setRange(1, std::max(lines, 1));
    m_lineBox->setValue(m_line);

    QString text;
    if (!m_lines || !m_problem.isEmpty()) {
        text = m_problem;
    } else if (!m_result.rhythm.empty()) {
        const Waves::Rhythm& all = m_result.rhythm.front();
        int32_t waves = 0, stationary = 0;
        for (const Waves::Wave& w : m_result.waves)
            (w.stationary ? stationary : waves) += 1;
        text = QStringLiteral("%1 waves, %2 stationary, %3 events on %4 lines.\n")
                   .arg(waves)
                   .arg(stationary)
                   .arg(m_result.events.size())
                   .arg(lines);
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
    if (!m_note.isEmpty())
        text = m_note + QLatin1Char('\n') + text;
    m_rhythm->setText(text);
    // The window grows to show every column and caption whole.
    if (QLayout* l = content()->layout())
        l->activate();
    const QSize want =
        content()->sizeHint().expandedTo(content()->minimumSizeHint()).expandedTo(content()->size());
    if (want != content()->size())
        setContentSize(want.width(), want.height());
    m_filling = false;
    selectWave(m_selectedWave);
}

void BorderWavesView::selectWave(int32_t wave)
{
    if (wave < 0 || wave > int32_t(m_result.waves.size()))
        wave = 0;
    m_selectedWave = wave;
    const bool was = m_filling;
    m_filling = true;
    m_events->clearSelection();
    if (wave > 0) {
        m_waves->selectRow(wave - 1);
        // The wave's events in one selection, runs of neighbouring rows each one range.
        QItemSelection chosen;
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
            if (row != runEnd + 1 || runStart < 0) {
                endRun();
                runStart = row;
            }
            runEnd = row;
        }
        endRun();
        m_events->selectionModel()->select(chosen, QItemSelectionModel::Select);
        if (first >= 0)
            m_events->scrollTo(m_eventsCells->index(first, 0));
        m_line = m_result.waves[size_t(wave - 1)].originLine;
        m_lineBox->setValue(m_line);
    } else {
        m_waves->clearSelection();
    }
    m_filling = was;
    PlotWaves();
}

void BorderWavesView::setTraceLine(int32_t line)
{
    const int32_t lines = m_lines ? int32_t(m_lines->series.values.size()) : 1;
    m_line = std::clamp(line, 1, std::max(lines, 1));
    const bool was = m_filling;
    m_filling = true;
    m_lineBox->setValue(m_line);
    m_filling = was;
    PlotWaves();
}

// --- Figure ------------------------------------------------------------------------------

BorderWavesView::Layout BorderWavesView::layout() const
{
    Layout l;
    l.mapLeft = 56;
    l.mapTop = 52;
    l.mapWidth = kCanvasWidth - l.mapLeft - 20;
    l.mapHeight = 360;
    l.traceTop = l.mapTop + l.mapHeight + 44;
    l.traceHeight = kCanvasHeight - l.traceTop - 58;
    return l;
}

int32_t BorderWavesView::xOfTime(double t) const
{
    const Layout l = layout();
    if (!m_lines || m_lines->series.times.size() < 2)
        return l.mapLeft;
    const double t0 = m_lines->series.times.front(), t1 = m_lines->series.times.back();
    return l.mapLeft + Int((t - t0) / (t1 - t0) * (l.mapWidth - 1) + 0.5);
}

int32_t BorderWavesView::yOfLine(int32_t line) const
{
    const Layout l = layout();
    const int32_t lines = m_lines ? std::max<int32_t>(int32_t(m_lines->series.values.size()), 1) : 1;
    return l.mapTop + Int((line - 0.5) * l.mapHeight / lines);
}

void BorderWavesView::PlotWaves()
{
    PlotTarget t(m_canvas);
    if (t.isCanvas()) {
        if (!m_canvas->isPainting())
            m_canvas->Refresh(true);
        return;
    }
    if (t.isValid())
        draw(t.graphics());
}

QImage BorderWavesView::PlotPicture()
{
    return PlotExport::drawPicture(kCanvasWidth, kCanvasHeight, [this] { PlotWaves(); });
}

void BorderWavesView::draw(Graphics& g)
{
    g.ForeColor = RGB(255, 255, 255);
    g.PenWidth = 1;
    g.FillRect(0, 0, kCanvasWidth, kCanvasHeight);
    g.ForeColor = RGB(0, 0, 0);
    g.TextSize = 13;
    if (!m_lines) {
        g.DrawString(m_problem.isEmpty() ? QStringLiteral("There are no border data.") : m_problem, 20, 40);
        return;
    }
    const Layout l = layout();
    int32_t waves = 0, stationary = 0;
    for (const Waves::Wave& w : m_result.waves)
        (w.stationary ? stationary : waves) += 1;
    g.DrawString(QStringLiteral("Waves on the D-map: %1 (%2)").arg(m_lines->quantity, m_lines->unit), 10, 18);
    g.TextSize = 11;
    QString summary = QStringLiteral("%1 waves, %2 stationary").arg(waves).arg(stationary);
    if (!m_result.rhythm.empty()) {
        const Waves::Rhythm& all = m_result.rhythm.front();
        if (std::isfinite(all.frequencyPerMin))
            summary += QStringLiteral(";  %1 /min (SD %2 s)")
                           .arg(number(all.frequencyPerMin, 2),
                                std::isfinite(all.intervalSdS) ? number(all.intervalSdS, 2) : QStringLiteral("-"));
        if (std::isfinite(all.dominantHz))
            summary += QStringLiteral(";  dominant %1 Hz, %2 % of power").arg(number(all.dominantHz, 3),
                                                                              number(all.powerShare * 100, 0));
    }
    g.DrawString(summary, 10, 36);
    drawMap(g, l);
    drawTrace(g, l);
    drawTimeAxis(g, l, l.traceTop + l.traceHeight);
    // The key.
    const int32_t y = kCanvasHeight - 12;
    int32_t x = 10;
    const auto key = [&](Color c, const QString& text) {
        g.ForeColor = c;
        g.PenWidth = 3;
        g.DrawLine(x, y - 4, x + 14, y - 4);
        g.PenWidth = 1;
        g.ForeColor = RGB(0, 0, 0);
        g.DrawString(text, x + 18, y);
        x += 18 + int32_t(g.StringWidth(text)) + 14;
    };
    key(kTowardLast, QStringLiteral("front toward last line"));
    key(kTowardFirst, QStringLiteral("toward first line"));
    key(kStationary, QStringLiteral("stationary"));
    key(kOnset, QStringLiteral("onset"));
    key(kPeak, QStringLiteral("peak"));
    key(kEnd, QStringLiteral("end"));
}

void BorderWavesView::drawMap(Graphics& g, const Layout& l)
{
    const Waves::Series& s = m_lines->series;
    const int32_t lines = int32_t(s.values.size());
    const size_t frames = s.times.size();
    if (m_map.isNull() && lines > 0 && frames > 0) {
        // One pixel column per map column, each the lowest value of the frames it covers,
        // so a contraction shorter than a column still shows.
        m_low = std::numeric_limits<double>::infinity();
        m_high = -m_low;
        for (const auto& v : s.values)
            for (double x : v)
                if (std::isfinite(x)) {
                    m_low = std::min(m_low, x);
                    m_high = std::max(m_high, x);
                }
        m_map = QImage(l.mapWidth, lines, QImage::Format_ARGB32);
        for (int32_t c = 0; c < l.mapWidth; ++c) {
            const size_t k0 = size_t(double(c) * double(frames) / l.mapWidth);
            const size_t k1 = std::max(k0 + 1, size_t(double(c + 1) * double(frames) / l.mapWidth));
            for (int32_t i = 0; i < lines; ++i) {
                double low = std::numeric_limits<double>::infinity();
                for (size_t k = k0; k < std::min(k1, frames); ++k)
                    if (std::isfinite(s.values[size_t(i)][k]))
                        low = std::min(low, s.values[size_t(i)][k]);
                QRgb colour = BorderTraces::kMapGapColour;
                if (std::isfinite(low)) {
                    const int grey =
                        m_high > m_low ? std::clamp(Int((low - m_low) / (m_high - m_low) * 255), 0, 255) : 128;
                    colour = qRgb(grey, grey, grey);
                }
                m_map.setPixel(c, i, colour);
            }
        }
    }
    if (!m_map.isNull())
        g.DrawPicture(m_map, l.mapLeft, l.mapTop, l.mapWidth, l.mapHeight, 0, 0, m_map.width(), m_map.height());
    g.ForeColor = RGB(0, 0, 0);
    g.PenWidth = 1;
    g.DrawRect(l.mapLeft - 1, l.mapTop - 1, l.mapWidth + 2, l.mapHeight + 2);
    // Line numbers on the left, as many as stand apart.
    g.TextSize = 10;
    const int32_t step = std::max(1, Int(std::ceil(14.0 * lines / std::max(l.mapHeight, 1))));
    for (int32_t i = 1; i <= lines; i += step) {
        const QString label = Str(i);
        g.DrawString(label, l.mapLeft - 6 - int32_t(g.StringWidth(label)), yOfLine(i) + 4);
    }
    g.DrawStringUpwards(QStringLiteral("line"), 12, l.mapTop + l.mapHeight / 2, true);

    // The fronts: each wave's onsets joined line by line; the selected one thicker.
    for (const Waves::Wave& w : m_result.waves) {
        std::vector<std::pair<int32_t, double>> onsets;   // line, earliest onset
        for (int32_t e : w.events) {
            const Waves::Event& ev = m_result.events[size_t(e)];
            auto it = std::find_if(onsets.begin(), onsets.end(), [&](const auto& o) { return o.first == ev.line; });
            if (it == onsets.end())
                onsets.emplace_back(ev.line, ev.onsetS);
            else
                it->second = std::min(it->second, ev.onsetS);
        }
        std::sort(onsets.begin(), onsets.end());
        const bool chosen = w.number == m_selectedWave;
        if (w.stationary) {
            g.ForeColor = kStationary;
            g.PenWidth = chosen ? 3 : 2;
            const int32_t top = yOfLine(w.lines.front()) - 6, bottom = yOfLine(w.lines.back()) + 6;
            const int32_t x = xOfTime(w.startS);
            g.DrawRect(x - 5, top, 11, bottom - top + 1);
            continue;
        }
        g.ForeColor = w.direction > 0 ? kTowardLast : w.direction < 0 ? kTowardFirst : kNoDirection;
        g.PenWidth = chosen ? 4 : 2;
        for (size_t i = 0; i < onsets.size(); ++i) {
            const int32_t x = xOfTime(onsets[i].second), y = yOfLine(onsets[i].first);
            if (i > 0 && onsets[i].first == onsets[i - 1].first + 1)
                g.DrawLine(xOfTime(onsets[i - 1].second), yOfLine(onsets[i - 1].first), x, y);
            else
                g.DrawLine(x, y, x, y);
        }
        if (chosen) {
            g.TextSize = 11;
            g.ForeColor = RGB(0, 0, 0);
            g.DrawString(Str(w.number), xOfTime(w.startS) + 4, l.mapTop + 12);
        }
    }
    // The line whose trace is drawn below.
    g.PenWidth = 1;
    g.ForeColor = RGB(255, 200, 0);
    const int32_t y = yOfLine(m_line);
    g.DrawLine(l.mapLeft + l.mapWidth + 2, y, l.mapLeft + l.mapWidth + 10, y);
    g.DrawLine(l.mapLeft - 10, y, l.mapLeft - 2, y);
    g.ForeColor = RGB(0, 0, 0);
    drawTimeAxis(g, l, l.mapTop + l.mapHeight);
}

void BorderWavesView::drawTrace(Graphics& g, const Layout& l)
{
    const Waves::Series& s = m_lines->series;
    if (m_line < 1 || size_t(m_line) > s.values.size())
        return;
    const std::vector<double>& v = s.values[size_t(m_line - 1)];
    const Waves::Params p = params();
    const std::vector<double> smooth = Waves::Smooth(s.times, v, p.smoothingS);
    const std::vector<double> base = Waves::Baseline(s.times, smooth, p.baselineS, p.baselineWholeRecord);
    double low = std::numeric_limits<double>::infinity(), high = -low;
    for (double x : v)
        if (std::isfinite(x)) {
            low = std::min(low, x);
            high = std::max(high, x);
        }
    g.ForeColor = RGB(0, 0, 0);
    g.PenWidth = 1;
    g.TextSize = 11;
    g.DrawString(QStringLiteral("Line %1 at %2 %3: %4 (%3)")
                     .arg(m_line)
                     .arg(number(s.positions[size_t(m_line - 1)], 2), m_lines->unit, m_lines->quantity),
                 l.mapLeft, l.traceTop - 8);
    g.DrawRect(l.mapLeft - 1, l.traceTop - 1, l.mapWidth + 2, l.traceHeight + 2);
    if (!std::isfinite(low))
        return;
    if (!(high > low))
        high = low + 1;
    const auto yOf = [&](double x) { return l.traceTop + Int((high - x) / (high - low) * (l.traceHeight - 1) + 0.5); };
    g.TextSize = 10;
    for (double x : {low, high}) {
        const QString label = number(x, 2);
        g.DrawString(label, l.mapLeft - 6 - int32_t(g.StringWidth(label)), yOf(x) + 4);
    }
    // Each pixel column from the lowest to the highest value of its frames, joined.
    const size_t frames = s.times.size();
    const auto column = [&](const std::vector<double>& values, Color colour) {
        g.ForeColor = colour;
        int32_t lastY = -1;
        for (int32_t c = 0; c < l.mapWidth; ++c) {
            const size_t k0 = size_t(double(c) * double(frames) / l.mapWidth);
            const size_t k1 = std::max(k0 + 1, size_t(double(c + 1) * double(frames) / l.mapWidth));
            double lo = std::numeric_limits<double>::infinity(), hi = -lo;
            for (size_t k = k0; k < std::min(k1, frames); ++k)
                if (std::isfinite(values[k])) {
                    lo = std::min(lo, values[k]);
                    hi = std::max(hi, values[k]);
                }
            if (!std::isfinite(lo)) {
                lastY = -1;
                continue;
            }
            const int32_t x = l.mapLeft + c, y0 = yOf(hi), y1 = yOf(lo);
            if (lastY >= 0)
                g.DrawLine(x - 1, lastY, x, std::clamp(lastY, y0, y1));
            g.DrawLine(x, y0, x, y1);
            lastY = yOf((lo + hi) / 2);
        }
    };
    column(base, RGB(170, 170, 170));
    column(v, RGB(0, 0, 0));
    for (const Waves::Event& e : m_result.events) {
        if (e.line != m_line)
            continue;
        const bool chosen = e.wave == m_selectedWave && m_selectedWave > 0;
        g.PenWidth = chosen ? 2 : 1;
        g.ForeColor = kOnset;
        g.DrawLine(xOfTime(e.onsetS), yOf(e.edd) - 8, xOfTime(e.onsetS), yOf(e.edd) + 8);
        g.ForeColor = kEnd;
        const double endValue = smooth[size_t(e.endFrame - s.firstFrame)];
        g.DrawLine(xOfTime(e.endS), yOf(endValue) - 8, xOfTime(e.endS), yOf(endValue) + 8);
        g.ForeColor = kPeak;
        g.FillOval(xOfTime(e.peakS) - 3, yOf(e.esd) - 3, 7, 7);
    }
    g.PenWidth = 1;
    g.ForeColor = RGB(0, 0, 0);
}

void BorderWavesView::drawTimeAxis(Graphics& g, const Layout& l, int32_t y)
{
    const Waves::Series& s = m_lines->series;
    if (s.times.size() < 2)
        return;
    const double t0 = s.times.front(), t1 = s.times.back();
    const double step = tickStep(t1 - t0, l.mapWidth, 70);
    g.ForeColor = RGB(0, 0, 0);
    g.PenWidth = 1;
    g.TextSize = 10;
    for (double t = std::ceil(t0 / step - 1e-9) * step; t <= t1 + 1e-9; t += step) {
        const int32_t x = xOfTime(t);
        g.DrawLine(x, y + 1, x, y + 5);
        const QString label = Str(std::round(t * 10) / 10);
        g.DrawString(label, x - int32_t(g.StringWidth(label) / 2), y + 17);
    }
    g.DrawString(QStringLiteral("s"), l.mapLeft + l.mapWidth + 4, y + 17);
}

bool BorderWavesView::canvasClicked(int32_t x, int32_t y)
{
    const Layout l = layout();
    if (!m_lines || x < l.mapLeft || x >= l.mapLeft + l.mapWidth || y < l.mapTop || y >= l.mapTop + l.mapHeight)
        return false;
    const int32_t lines = int32_t(m_lines->series.values.size());
    const int32_t line = std::clamp(1 + (y - l.mapTop) * lines / std::max(l.mapHeight, 1), 1, lines);
    // The event of that line whose onset lies nearest the click, within a few pixels.
    int32_t best = -1, bestDistance = 8;
    for (size_t i = 0; i < m_result.events.size(); ++i) {
        const Waves::Event& e = m_result.events[i];
        if (std::abs(e.line - line) > 1)
            continue;
        const int32_t d = std::abs(xOfTime(e.onsetS) - x) + std::abs(yOfLine(e.line) - y) / 2;
        if (d < bestDistance) {
            bestDistance = d;
            best = int32_t(i);
        }
    }
    if (best >= 0) {
        selectWave(m_result.events[size_t(best)].wave);
        setTraceLine(m_result.events[size_t(best)].line);
    } else {
        setTraceLine(line);
    }
    return true;
}

void BorderWavesView::savePicture()
{
    if (!m_lines) {
        services().MsgBox(m_problem);
        return;
    }
    // Named after the video, as the other exports are.
    const QString video = QFileInfo(Init::MovieFileName).completeBaseName();
    const QString path = services().GetPictureFile({QStringLiteral("png"), QStringLiteral("pdf"), QStringLiteral("svg")},
                                                   (video.isEmpty() ? QString() : video + QLatin1Char('.'))
                                                       + QStringLiteral("waves.png"));
    if (path.isEmpty())
        return;
    const QString kind = QFileInfo(path).suffix().toLower();
    QString message;
    const bool written = AtomicSave::save(
        path,
        [&](QIODevice& device) {
            const auto plot = [this] { PlotWaves(); };
            if (kind == QLatin1String("pdf"))
                return PlotExport::writePdf(device, kCanvasWidth, kCanvasHeight, plot);
            if (kind == QLatin1String("svg"))
                return PlotExport::writeSvg(device, kCanvasWidth, kCanvasHeight, plot);
            QImageWriter writer(&device, "png");
            return writer.write(PlotPicture());
        },
        &message);
    if (!written)
        services().MsgBox(message, kCaution);
}

void BorderWavesView::print()
{
    if (!m_lines) {
        services().MsgBox(m_problem);
        return;
    }
    QPageLayout layout = QPrinter().pageLayout();
    layout.setOrientation(QPageLayout::Landscape);
    if (std::unique_ptr<QPrinter> printer = services().OpenPrinterDialog(layout))
        PlotExport::printPlot(*printer, kCanvasWidth, kCanvasHeight, [this] { PlotWaves(); });
}
