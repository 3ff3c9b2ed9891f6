// The differences of an analysed folder as a chart: each picture's difference to the last
// kept frame (what decides) and to the picture before it over the picture numbers, a legend
// naming which is which, and the threshold as a line across that the axis always shows. Qt Charts draws
// the axes; the same chart is the Preview's and the one `kinoloom analyze --plot` saves.
#pragma once

#include "pipeline/Analysis.h"

#include <QSize>
#include <QString>

class QChart;

// A new chart (the caller owns it) with the threshold line at `threshold`.
QChart* MakeDifferenceChart(const DifferenceAnalysis& analysis, int threshold);

// Moves the threshold line and says in the title what that threshold keeps.
void SetChartThreshold(QChart* chart, const DifferenceAnalysis& analysis, int threshold);

// "Difference 25 keeps 12 of 150 frames" (or that it was not followed).
QString ThresholdCaption(const DifferenceAnalysis& analysis, int threshold);

// The top of the difference axis: a little above the largest difference and the threshold.
double DifferenceAxisTop(const DifferenceAnalysis& analysis, int threshold);

// Draws the chart into a PNG file without any window; needs a QApplication (the offscreen
// platform will do). False when the file could not be written.
bool SaveDifferencePlot(const DifferenceAnalysis& analysis, int threshold, const QString& path,
                        QSize size = QSize(1000, 500));
