// The Configure dialog's Preview: the pictures measured as a run measures them (off the UI
// thread, with a progress bar and Cancel), then the differences as a chart whose threshold
// line can be dragged, with the frames each threshold keeps.
#pragma once

#include "pipeline/Analysis.h"
#include "pipeline/AnalysisSetup.h"
#include "settings/Config.h"

#include <QChartView>

#include <functional>
#include <optional>
#include <stop_token>

class QLabel;

// How the pictures are measured; the program's is AnalyzePictures with the run's decoder.
using PreviewMeasure = std::function<DifferenceAnalysis(
    const AnalysisInput& input, const AnalysisProgress& progress, std::stop_token stop)>;
PreviewMeasure RunPreviewMeasure();

// Measures what `settings` name and shows the chart; returns the Difference chosen there
// ("Use This Difference"), none when cancelled or closed. UI thread only.
std::optional<int> ShowDifferencePreview(QWidget* owner, const SettingsSource& settings,
                                         const PreviewMeasure& measure = RunPreviewMeasure());

// The chart with a threshold line that follows the mouse while a button pressed on the
// plot is held, and the keyboard: the arrow keys move it by 1, Page Up and Down by 5.
class ThresholdChartView : public QChartView {
    Q_OBJECT
public:
    ThresholdChartView(const DifferenceAnalysis& analysis, int threshold, QWidget* parent);
    int threshold() const { return threshold_; }
    void setThreshold(int threshold);
    // The widget position of the threshold line at the middle of the chart.
    QPoint linePosition() const;

signals:
    void thresholdChanged(int threshold);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool onPlot(const QPointF& position) const;
    void follow(const QPointF& position);

    const DifferenceAnalysis& analysis_;
    int threshold_;
    bool dragging_ = false; // a press on the plot, held
};
