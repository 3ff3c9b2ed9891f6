/*
 * Builds the chart of an analysed picture sequence, updates it for another threshold and renders
 * it to a PNG. MakeDifferenceChart fills the two difference curves and sets up the axes, then
 * leaves the markers, the threshold line and the title to SetChartThreshold, which can be called
 * again whenever the threshold moves. That function finds its series by name, so the name
 * constants tie the two together.
 */
#include "app/DifferenceChart.h"

#include <QChart>
#include <QGraphicsScene>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QPen>
#include <QScatterSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

// Short, so the legend shows them whole beside the others.
const QString DifferencesName = QStringLiteral("To the picture before");
// What decides: the measure against the last frame kept (at the analysed Difference).
QString toKeptName(const DifferenceAnalysis& analysis) {
    // Names the threshold of the analysis, not that of the line: this curve was measured with it
    // and stays the same when the line moves.
    return QStringLiteral("To the last kept frame (at %1)").arg(analysis.threshold);
}
const QString ThresholdName = QStringLiteral("Threshold");
const QString KeptName = QStringLiteral("Kept at this Difference");

// Null when no series has the name, or when the one that has it is of another type.
template <class Series> Series* seriesNamed(QChart* chart, const QString& name) {
    for (QAbstractSeries* series : chart->series()) {
        if (series->name() == name) {
            return qobject_cast<Series*>(series);
        }
    }
    return nullptr;
}

// At least 2, so that an axis starting at 1 has a width even for a single picture or none.
qreal lastPicture(const DifferenceAnalysis& analysis) {
    return std::max<qreal>(2, static_cast<qreal>(analysis.pictures.size()));
}

} // namespace

QString ThresholdCaption(const DifferenceAnalysis& analysis, int threshold) {
    const std::optional<int32_t> kept = FramesKeptAt(analysis, threshold);
    const qsizetype pictures = static_cast<qsizetype>(analysis.pictures.size());
    if (!kept) {
        return QStringLiteral("Difference %1: not counted (analyse with it to count)")
            .arg(threshold);
    }
    return QStringLiteral("Difference %1 keeps %2 of %3 frames")
        .arg(threshold)
        .arg(*kept)
        .arg(pictures);
}

double DifferenceAxisTop(const DifferenceAnalysis& analysis, int threshold) {
    // Starting at 1 or more keeps the axis from shrinking to nothing: threshold 0 without any
    // differences gives a top of 2.
    double top = std::max(1, threshold);
    for (const PictureDifference& picture : analysis.pictures) {
        for (const std::optional<double>& value : {picture.toPrevious, picture.toLastKept}) {
            if (value) {
                top = std::max(top, *value);
            }
        }
    }
    // With threshold 25 and a largest difference of 40 the top is 46; with nothing above 25 it is
    // 28.75, rounded up to 29.
    return std::ceil(top * 1.15);
}

QChart* MakeDifferenceChart(const DifferenceAnalysis& analysis, int threshold) {
    auto* chart = new QChart;
    // An animated chart could be rendered into the image before it has reached its final shape.
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignBottom);

    // What the decision is taken against, first and strongest; the difference to the
    // picture before beside it, lighter, for the shape of the sequence.
    auto* toKept = new QLineSeries;
    toKept->setName(toKeptName(analysis));
    // Single points are marked for up to 200 pictures; longer sequences show the bare line.
    toKept->setPointsVisible(analysis.pictures.size() <= 200);
    QPen keptPen(QColor(30, 90, 200));
    keptPen.setWidth(2);
    toKept->setPen(keptPen);
    auto* differences = new QLineSeries;
    differences->setName(DifferencesName);
    QPen previousPen(QColor(150, 150, 150));
    previousPen.setWidth(1);
    differences->setPen(previousPen);
    for (size_t i = 0; i < analysis.pictures.size(); ++i) {
        const PictureDifference& picture = analysis.pictures[i];
        // A picture without a value adds no point, and the line joins its neighbours. Pictures
        // count from 1 on the axis, hence i + 1.
        if (picture.toLastKept) {
            toKept->append(static_cast<qreal>(i + 1), *picture.toLastKept);
        }
        if (picture.toPrevious) {
            differences->append(static_cast<qreal>(i + 1), *picture.toPrevious);
        }
    }
    chart->addSeries(toKept);
    chart->addSeries(differences);

    // The frames the threshold keeps, on the line of differences (the first at 0).
    auto* kept = new QScatterSeries;
    kept->setName(KeptName);
    kept->setMarkerSize(7);
    kept->setColor(QColor(30, 140, 60));
    kept->setBorderColor(QColor(30, 140, 60));
    chart->addSeries(kept);

    auto* line = new QLineSeries;
    line->setName(ThresholdName);
    QPen pen(QColor(200, 30, 30));
    pen.setWidth(2);
    pen.setStyle(Qt::DashLine);
    line->setPen(pen);
    chart->addSeries(line);

    auto* pictures = new QValueAxis;
    pictures->setTitleText(QStringLiteral("Picture"));
    pictures->setLabelFormat(QStringLiteral("%d"));
    pictures->setRange(1, lastPicture(analysis));
    // May widen the range to round tick values, so the axis can end beyond the last picture.
    pictures->applyNiceNumbers();
    auto* values = new QValueAxis;
    values->setTitleText(QStringLiteral("Difference"));
    values->setLabelFormat(QStringLiteral("%g"));
    values->setRange(0, DifferenceAxisTop(analysis, threshold));
    values->applyNiceNumbers();
    chart->addAxis(pictures, Qt::AlignBottom);
    chart->addAxis(values, Qt::AlignLeft);
    // A series can be attached only to an axis of the same chart, so this comes after the series
    // and axes have been added. All four share both axes and thus one scale.
    for (QAbstractSeries* series :
         {static_cast<QAbstractSeries*>(toKept), static_cast<QAbstractSeries*>(differences),
          static_cast<QAbstractSeries*>(kept), static_cast<QAbstractSeries*>(line)}) {
        series->attachAxis(pictures);
        series->attachAxis(values);
    }
    SetChartThreshold(chart, analysis, threshold);
    return chart;
}

void SetChartThreshold(QChart* chart, const DifferenceAnalysis& analysis, int threshold) {
    if (auto* kept = seriesNamed<QScatterSeries>(chart, KeptName)) {
        QList<QPointF> points;
        if (const ThresholdCount* followed = FollowedThreshold(analysis, threshold)) {
            for (const uint32_t index : followed->kept) {
                const std::optional<double> value = analysis.pictures[index].toPrevious;
                points.append(QPointF(index + 1, value.value_or(0)));
            }
        }
        // Done even with no points, so the markers of the former threshold go away when the new
        // one was not followed.
        kept->replace(points);
    }
    if (auto* line = seriesNamed<QLineSeries>(chart, ThresholdName)) {
        line->replace(
            QList<QPointF>{QPointF(1, threshold), QPointF(lastPicture(analysis), threshold)});
    }
    // The axis grows so the line never leaves the plot.
    for (QAbstractAxis* axis : chart->axes(Qt::Vertical)) {
        // The axis only grows here; a lower threshold leaves it as it is. A line exactly on the
        // top edge counts as too high: at 50, with no larger difference, the new top is 58 before
        // rounding to nice numbers.
        if (auto* values = qobject_cast<QValueAxis*>(axis); values && threshold >= values->max()) {
            values->setRange(0, DifferenceAxisTop(analysis, threshold));
            values->applyNiceNumbers();
        }
    }
    chart->setTitle(ThresholdCaption(analysis, threshold));
}

bool SaveDifferencePlot(const DifferenceAnalysis& analysis, int threshold, const QString& path,
                        QSize size) {
    QGraphicsScene scene;
    QChart* chart = MakeDifferenceChart(analysis, threshold);
    scene.addItem(chart); // the scene owns it from here
    // No view or layout sizes the chart here. With the same rectangle for the scene and the image,
    // one scene unit is one pixel.
    chart->setGeometry(QRectF(QPointF(0, 0), size));
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::white);
    {
        // The block ends the painter before the image is saved.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        scene.render(&painter, QRectF(QPointF(0, 0), size), QRectF(QPointF(0, 0), size));
    }
    return image.save(path, "PNG");
}
