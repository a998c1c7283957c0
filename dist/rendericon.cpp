// Build-time tool: renders the program's SVG icon into the PNG sizes of the icon theme, so the
// installed bitmaps always match the artwork in the repository.
//   travolen_rendericon SVG OUTDIR NAME SIZE...   writes OUTDIR/<S>x<S>/apps/NAME.png for each size

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

int main(int argc, char* argv[])
{
    // A build machine has no display, and this tool never shows anything.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QTextStream err(stderr);
    if (args.size() < 5) {
        err << "uso: travolen_rendericon SVG CARPETA NOMBRE TAMAÑO...\n";
        return 2;
    }
    QSvgRenderer svg(args.at(1));
    if (!svg.isValid()) {
        err << "no se puede leer " << args.at(1) << '\n';
        return 1;
    }
    for (qsizetype i = 4; i < args.size(); ++i) {
        bool ok = false;
        const int size = args.at(i).toInt(&ok);
        if (!ok || size <= 0) {
            err << "tamaño no válido: " << args.at(i) << '\n';
            return 2;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // A square icon cell: artwork of another shape keeps its proportions, centred.
            QSizeF drawn = svg.defaultSize();
            drawn.scale(size, size, Qt::KeepAspectRatio);
            QRectF target(QPointF(0, 0), drawn);
            target.moveCenter(QPointF(size / 2.0, size / 2.0));
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            svg.render(&painter, target);
        }
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(args.at(2)).arg(size);
        const QString file = folder + u'/' + args.at(3) + QStringLiteral(".png");
        if (!QDir().mkpath(folder) || !image.convertToFormat(QImage::Format_ARGB32).save(file, "PNG")) {
            err << "no se puede escribir " << file << '\n';
            return 1;
        }
    }
    return 0;
}
