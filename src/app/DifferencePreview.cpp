/*
 * Measures the pictures chosen by the settings and lets the user pick a threshold on their chart;
 * a number comes back only when the dialog is accepted. ShowDifferencePreview reads the input, has
 * MeasureWithProgress run the measure on a worker thread, then shows a ThresholdChartView whose
 * thresholdChanged signal keeps the caption below it up to date. In the view, keys and mouse both
 * end in setThreshold, which limits the value, redraws the line and emits the signal.
 */
#include "app/DifferencePreview.h"

#include "app/DifferenceChart.h"
#include "diagnostics/SystemReport.h"
#include "platform/faults/EndProgram.h"
#include "platform/faults/FaultGuard.h"
#include "platform/ui/MessageBox.h"
#include "resources/Messages.h"
#include "resources/StringTable.h"

#include <QAbstractSeries>
#include <QChart>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

constexpr int HighestDifference = 441;

const char* const PreviewCaption = "Difference Preview";

std::string WhyNoPreview(AnalysisInputResult result, const AnalysisInput& input) {
    switch (result) {
    case AnalysisInputResult::NoPictureFolder:
        return "Choose the JPG Directory first: there are no pictures to measure.";
    case AnalysisInputResult::NoMemory:
        return "There is not enough memory for the picture list.";
    case AnalysisInputResult::NoPictures:
        return "No pictures match in " + input.folder;
    case AnalysisInputResult::Ready:
        // Ready has no message; the caller asks only after another result.
        break;
    }
    return {};
}

// Runs the measure on its own thread while the progress dialog keeps the window alive;
// none when the user cancelled.
std::optional<DifferenceAnalysis> MeasureWithProgress(QWidget* owner, const AnalysisInput& input,
                                                      const PreviewMeasure& measure) {
    QProgressDialog progress(QStringLiteral("Measuring %1 pictures...").arg(input.names.size()),
                             QStringLiteral("Cancel"), 0, static_cast<int>(input.names.size()),
                             owner);
    progress.setWindowTitle(QString::fromLatin1(PreviewCaption));
    progress.setWindowModality(Qt::WindowModal);
    // Shows the dialog at once instead of after Qt's usual delay.
    progress.setMinimumDuration(0);
    // Otherwise the dialog would reset and hide itself at the last picture, while the worker may
    // still be finishing.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setValue(0);

    std::stop_source stop;
    // Cancel only asks for a stop. The event loop below runs on until the measure has noticed it
    // and returned.
    QObject::connect(&progress, &QProgressDialog::canceled, [&stop] { stop.request_stop(); });
    QEventLoop loop;
    QPointer<QProgressDialog> shown(&progress);
    DifferenceAnalysis analysis;
    const AnalysisProgress report = [shown](size_t done, size_t, const std::string&) {
        // The measure calls this away from the UI thread, and widgets may be touched only there,
        // so the new value is queued to the dialog's thread.
        QMetaObject::invokeMethod(
            shown.data(),
            [shown, done] {
                if (shown) {
                    shown->setValue(static_cast<int>(done));
                }
            },
            Qt::QueuedConnection);
    };
    // The worker uses locals of this function by reference, so it must be joined before the
    // function returns.
    std::thread worker([&] {
        analysis = measure(input, report, stop.get_token());
        // Queued, not called directly: if the measure ends before exec() has started, the event
        // waits and still ends the loop, while a direct quit() would be lost and the loop would
        // never end.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // Only after the join may `analysis` be read here, since the worker writes it.
    worker.join();
    // A cancel that arrives after the last picture still counts, even though the result is
    // complete.
    if (stop.stop_requested() || analysis.stopped) {
        return std::nullopt;
    }
    return analysis;
}

} // namespace

// A fault while measuring (a hostile picture can make the decoder fault) is reported as a
// run reports one, and the program ends: the faulting thread is parked with what it was
// using. On the faults' watcher thread; the box is shown by the UI thread.
void ReportFaultAndEnd(const EXCEPTION_RECORD& record) {
    // Written before the box is shown, so the report does not depend on the box.
    WriteSystemReport(&record, nullptr);
    // The cast keeps the low 32 bits of a 64-bit address: 0x7F0012345678 becomes 0x12345678.
    const auto address = static_cast<unsigned>(reinterpret_cast<uintptr_t>(record.ExceptionAddress));
    ShowMessageBox(messages::ProcessorFault(static_cast<unsigned>(record.ExceptionCode), address),
                   LoadString(5).c_str(), MB_ICONHAND | MB_SYSTEMMODAL);
    EndProgramNow(1);
}

// Gives back a function that MeasureWithProgress calls on its worker thread. The guard lasts for
// that one call, and the same fault handler is also handed to AnalyzePictures.
PreviewMeasure RunPreviewMeasure() {
    return [](const AnalysisInput& input, const AnalysisProgress& progress, std::stop_token stop) {
        FaultGuardScope guard(ReportFaultAndEnd); // with one job, pictures decode here
        return AnalyzePictures(input.folder, input.names, input.threshold,
                               RunFrameDecoder(input), input.jobs, progress, stop,
                               RunDecodeLimit(input.decode), ReportFaultAndEnd);
    };
}

// The new chart passes to the QChartView, which deletes it with itself. The threshold is taken as
// given here; the limits apply from the first move on.
ThresholdChartView::ThresholdChartView(const DifferenceAnalysis& analysis, int threshold,
                                       QWidget* parent)
    : QChartView(MakeDifferenceChart(analysis, threshold), parent), analysis_(analysis),
      threshold_(threshold) {
    setRenderHint(QPainter::Antialiasing);
    setCursor(Qt::SizeVerCursor);
    // Lets the view take the focus by Tab as well as by click; without focus no arrow key would
    // reach it.
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(QStringLiteral("Drag the threshold line, or move it with the arrow keys (Page Up "
                              "and Page Down: by 5)"));
    chart()->setTitle({}); // the count is said once, under the chart
}

void ThresholdChartView::keyPressEvent(QKeyEvent* event) {
    int step = 0;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Right:
        step = 1;
        break;
    case Qt::Key_Down:
    case Qt::Key_Left:
        step = -1;
        break;
    case Qt::Key_PageUp:
        step = 5;
        break;
    case Qt::Key_PageDown:
        step = -5;
        break;
    default:
        QChartView::keyPressEvent(event);
        return;
    }
    // A step may go past an end, as setThreshold limits it: Page Down at 3 asks for -2 and gets 0.
    setThreshold(threshold_ + step);
    event->accept();
}

void ThresholdChartView::setThreshold(int threshold) {
    threshold = std::clamp(threshold, 0, HighestDifference);
    // After limiting, an unchanged value causes no redraw and no signal, so Up at the highest
    // value does nothing.
    if (threshold == threshold_) {
        return;
    }
    threshold_ = threshold;
    SetChartThreshold(chart(), analysis_, threshold);
    // SetChartThreshold has just written the count into the title, so it is cleared again after
    // each move.
    chart()->setTitle({});
    // Emitted last, when the stored value and the chart already agree, so a receiver sees the new
    // state.
    emit thresholdChanged(threshold);
}

// Finds the line in the view's own pixels, going from value to chart, to scene, to view. The
// height comes from the threshold; the x is the middle of the plot, whatever picture lies there.
QPoint ThresholdChartView::linePosition() const {
    const QRectF area = chart()->plotArea();
    const QPointF onLine = chart()->mapToPosition(
        QPointF(std::max<qreal>(2, static_cast<qreal>(analysis_.pictures.size())) / 2, threshold_),
        chart()->series().value(0));
    return mapFromScene(chart()->mapToScene(QPointF(area.center().x(), onLine.y())));
}

// Only the plot itself moves the line: a click on the title, the legend or an axis's labels
// is no choice of threshold.
bool ThresholdChartView::onPlot(const QPointF& position) const {
    // The plot area is in chart coordinates, so the mouse position goes the other way, from view
    // to scene to chart.
    const QPointF inChart = chart()->mapFromScene(mapToScene(position.toPoint()));
    return chart()->plotArea().contains(inChart);
}

// Rounds the value under the mouse to the nearest whole number: 24.6 gives 25. Below the axis it
// is taken as 0, and setThreshold sets the upper limit.
void ThresholdChartView::follow(const QPointF& position) {
    const QPointF inChart = chart()->mapFromScene(mapToScene(position.toPoint()));
    const QPointF value = chart()->mapToValue(inChart, chart()->series().value(0));
    setThreshold(static_cast<int>(std::lround(std::max(0.0, value.y()))));
}

void ThresholdChartView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        // Decided once, at the press: a drag that began on the legend does not move the line when
        // it later crosses the plot, and one that began on the plot goes on outside it.
        dragging_ = onPlot(event->position());
        if (dragging_) {
            follow(event->position());
        }
        event->accept();
        return;
    }
    QChartView::mousePressEvent(event);
}

void ThresholdChartView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = false;
        event->accept();
        return;
    }
    QChartView::mouseReleaseEvent(event);
}

void ThresholdChartView::mouseMoveEvent(QMouseEvent* event) {
    // Needs both the held button and a drag begun on the plot; other moves go to the base class.
    if ((event->buttons() & Qt::LeftButton) && dragging_) {
        follow(event->position());
        event->accept();
        return;
    }
    QChartView::mouseMoveEvent(event);
}

std::optional<int> ShowDifferencePreview(QWidget* owner, const SettingsSource& settings,
                                         const PreviewMeasure& measure) {
    AnalysisInput input;
    const AnalysisInputResult read =
        ReadAnalysisInput(settings, QDir::tempPath().toStdString(), input);
    if (read != AnalysisInputResult::Ready) {
        ShowMessageBox(WhyNoPreview(read, input), PreviewCaption, MB_ICONINFORMATION);
        return std::nullopt;
    }
    const std::optional<DifferenceAnalysis> analysis = MeasureWithProgress(owner, input, measure);
    // The user cancelled, so there is nothing to tell.
    if (!analysis) {
        return std::nullopt;
    }

    QDialog dialog(owner);
    dialog.setWindowTitle(QString::fromLatin1(PreviewCaption));
    auto* layout = new QVBoxLayout(&dialog);
    // The view, the caption and the buttons are children of the dialog and are deleted with it.
    auto* view = new ThresholdChartView(*analysis, input.threshold, &dialog);
    view->setObjectName(QStringLiteral("preview-chart"));
    view->setMinimumSize(720, 400);
    auto* caption = new QLabel(ThresholdCaption(*analysis, input.threshold), &dialog);
    caption->setObjectName(QStringLiteral("preview-count"));
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* use =
        buttons->addButton(QStringLiteral("&Use This Difference"), QDialogButtonBox::AcceptRole);
    use->setObjectName(QStringLiteral("preview-use"));
    buttons->addButton(QDialogButtonBox::Close)->setObjectName(QStringLiteral("preview-close"));
    layout->addWidget(view);
    layout->addWidget(caption);
    layout->addWidget(buttons);
    view->setFocus(); // the arrow keys move the line at once
    QObject::connect(view, &ThresholdChartView::thresholdChanged, caption,
                     [caption, &analysis](int threshold) {
                         caption->setText(ThresholdCaption(*analysis, threshold));
                     });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    // The Close button has the reject role, so it ends the dialog without a choice, just as Escape
    // does.
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    // Read while the dialog still exists, since the view goes with it. This may be the starting
    // threshold when the user accepted without moving the line.
    return view->threshold();
}
