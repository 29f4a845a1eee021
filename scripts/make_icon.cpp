// Draws the application's icon (a quill over a page, with a "replace" arrow) at 16, 32, 48, 64
// and 128 pixels; resources/icons/quillmend.svg is the same drawing for the scalable size.
// Built and run by scripts/make_icon.sh; the PNGs it writes are committed.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

static QImage Draw(int size) {
  QImage img(size, size, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 32.0, size / 32.0);
  // the page
  p.setPen(QPen(QColor(0, 0, 96), 1.5));
  p.setBrush(QColor(236, 236, 248));
  p.drawRoundedRect(QRectF(4, 3, 19, 26), 2, 2);
  p.setPen(QPen(QColor(120, 120, 170), 1.5));
  for (int y = 9; y <= 23; y += 5) p.drawLine(QPointF(8, y), QPointF(19, y));
  // the quill
  QPainterPath quill;
  quill.moveTo(29, 2);
  quill.cubicTo(22, 5, 16, 13, 12, 25);
  quill.cubicTo(18, 19, 25, 12, 29, 2);
  p.setPen(QPen(QColor(0, 0, 96), 1));
  p.setBrush(QColor(176, 176, 204));
  p.drawPath(quill);
  p.setPen(QPen(QColor(0, 0, 96), 1.6));
  p.drawLine(QPointF(12, 25), QPointF(10, 29));
  // the arrow
  p.setPen(QPen(QColor(192, 0, 128), 2.2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(17, 27), QPointF(27, 27));
  p.drawLine(QPointF(24, 24), QPointF(27, 27));
  p.drawLine(QPointF(24, 30), QPointF(27, 27));
  return img;
}

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  bool ok = Draw(32).save(dir + "/quillmend.png") && Draw(16).save(dir + "/quillmend16.png");
  for (int size : {48, 64, 128}) ok = ok && Draw(size).save(dir + QStringLiteral("/quillmend%1.png").arg(size));
  return ok ? 0 : 1;
}
