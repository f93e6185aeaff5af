// The about form, its painted picture and the splash window.
#include "console/qt/about_form.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>

namespace lark::console {
namespace {

// The full about form's size. The splash keeps the height but only the left kSplashWidth pixels,
// so the title is fitted against kSplashWidth and the overlays sit to its right.
constexpr int kWidth = 418;
constexpr int kHeight = 326;
constexpr int kSplashWidth = 263;

// The program's picture: a dusk gradient with a spike of larkspur flowers
// and the program's name, all painted, in the left part that the splash
// shows.
class Artwork : public QFrame {
 public:
  explicit Artwork(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(5);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = contentsRect();
    QLinearGradient sky(r.topLeft(), r.bottomRight());
    sky.setColorAt(0.0, QColor(24, 18, 64));
    sky.setColorAt(0.55, QColor(70, 48, 140));
    sky.setColorAt(1.0, QColor(214, 120, 96));
    p.fillRect(r, sky);

    // The flower spike: a stem and blossoms that grow smaller upwards.
    const QPointF base(r.left() + 58, r.bottom() - 18);
    p.setPen(QPen(QColor(60, 130, 70), 4));
    p.drawLine(base, QPointF(base.x(), r.top() + 40));
    // Seven blossoms go up the stem, 34 px apart and alternately 9 px left and right. For example,
    // i = 0 sits 30 px above the base with size 22, and i = 6 sits 234 px above with size 8.8.
    for (int i = 0; i < 7; ++i) {
      const double y = base.y() - 30 - i * 34;
      const double size = 22 - i * 2.2;
      const double x = base.x() + ((i % 2) ? 9 : -9);
      // Five petals per blossom, turned 72 degrees apart to close the circle; each blossom is
      // turned a further 11 degrees per step so neighbours do not line up.
      for (int petal = 0; petal < 5; ++petal) {
        // save/restore keep each petal's translate and rotate from piling onto the next petal's.
        p.save();
        p.translate(x, y);
        p.rotate(petal * 72.0 + i * 11);
        QRadialGradient g(QPointF(0, -size / 2), size);
        g.setColorAt(0, QColor(190, 170, 255));
        g.setColorAt(1, QColor(96, 64, 210));
        p.setBrush(g);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(0, -size / 2), size / 3, size / 2);
        p.restore();
      }
      p.setBrush(QColor(255, 236, 150));
      p.drawEllipse(QPointF(x, y), 3, 3);
    }

    // The name, as large as fits left of where the splash is cut.
    const QRectF titleBox(r.left() + 92, r.top() + 60, kSplashWidth - 92 - 12, 44);
    QFont title("DejaVu Serif");
    title.setBold(true);
    // Shrinks the bold font one pixel at a time from 34 until the name fits titleBox's 159 px (263
    // - 92 - 12). If nothing fits, the loop stops with 13 px set.
    for (int px = 34; px > 12; --px) {
      title.setPixelSize(px);
      if (QFontMetricsF(title).horizontalAdvance("Larkspire") <= titleBox.width()) break;
    }
    p.setFont(title);
    p.setPen(QColor(255, 255, 255));
    p.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter, "Larkspire");
    QFont sub("DejaVu Sans");
    sub.setPixelSize(13);
    p.setFont(sub);
    p.setPen(QColor(230, 222, 255));
    p.drawText(QRectF(r.left() + 96, r.top() + 104, 160, 20), Qt::AlignLeft, "Web Server");
    p.setPen(QPen(QColor(255, 255, 255, 120), 1));
    p.drawLine(QPointF(r.left() + 96, r.top() + 128), QPointF(r.left() + 250, r.top() + 128));
  }
};

// A centred, bold 8-point white label over the part of the picture the splash cuts off: it starts
// 20 px past kSplashWidth and is 115 px wide (418 - 263 - 40).
QLabel* OverlayLabel(QWidget* parent, const char* name, const QString& text, int y) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setAlignment(Qt::AlignCenter);
  label->setAttribute(Qt::WA_TranslucentBackground);
  QFont f = label->font();
  f.setBold(true);
  f.setPointSize(8);
  label->setFont(f);
  label->setStyleSheet("color: white; background: transparent;");
  label->setGeometry(kSplashWidth + 20, y, kWidth - kSplashWidth - 40, 18);
  return label;
}

}  // namespace

// Frameless dialog. The labels and OK are children of the Artwork, which fills the form, so they
// are clipped and moved with it.
AboutForm::AboutForm(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName("About");
  setWindowTitle("About");
  setFixedSize(kWidth, kHeight);
  auto* art = new Artwork(this);
  art->setObjectName("Panel1");
  art->setGeometry(0, 0, kWidth, kHeight);
  OverlayLabel(art, "Label1", "Version", 226);
  // Shows "1.0" until SetVersion replaces it.
  verLabel_ = OverlayLabel(art, "VerLabel", "1.0", 244);
  auto* ok = new QPushButton("OK", art);
  ok->setObjectName("OKButton");
  ok->setGeometry(kSplashWidth + 42, 280, 75, 25);
  ok->setDefault(true);
  // The dialog's exec() then returns 1.
  connect(ok, &QPushButton::clicked, this, [this] { done(1); });
}

void AboutForm::SetVersion(const QString& version) { verLabel_->setText(version); }

// The form has no parent, so the Splash owns it. form_ is a QPointer, which reads null once the
// form is deleted.
Splash::Splash() : form_(new AboutForm(nullptr)) {
  timer_.setSingleShot(true);
  timer_.setInterval(kSplashMs);
  connect(&timer_, &QTimer::timeout, this, &Splash::TimerFired);
}

// Deleting a null pointer does nothing, so a form already deleted by CloseSplash is not deleted
// again.
Splash::~Splash() { delete form_; }

void Splash::ShowSplash() {
  // Once the form is gone there is nothing to show.
  if (!form_) return;
  // Turns the about form into an on-top, frameless splash window, then narrows it to kSplashWidth
  // so only the picture's left part shows.
  form_->setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  form_->setFixedSize(kSplashWidth, kHeight);
  // The picture's frame closes at the splash's edge, so it shows whole.
  if (auto* art = form_->findChild<QFrame*>("Panel1")) art->setGeometry(0, 0, kSplashWidth, kHeight);
  form_->show();
  // repaint() paints at once rather than at the event loop's next turn, so the picture is visible
  // while start-up goes on.
  form_->repaint();
  timer_.start();
}

// The latch makes the first call only record the request. The second call, from whichever of the
// first showing and the timer comes later, deletes the form.
void Splash::CloseSplash() {
  if (latch_.CloseSplash()) delete form_;
}

void Splash::TimerFired() {
  timer_.stop();
  CloseSplash();
}

}  // namespace lark::console
