#include "app/dialogs/SmallForm.h"

#include <QPushButton>

#include "app/Fonts.h"

#include <QFile>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

TSmallForm::TSmallForm(QWidget *parent, const QString &name, const Look &look)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), look_(look)
{
    setObjectName(name);
    // Desktop tools (and the tests) tell the program's windows apart by their role.
    setWindowRole(name);
    arvex::app::registerTahoma();
    setFont(arvex::app::tahoma(look.fontPixels, look.bold));
    setFixedSize(look.clientSize);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, look.background);
    setPalette(p);
}

void TSmallForm::setVisible(bool visible)
{
    if (visible && look_.centred && !isVisible()) {
        if (QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr) {
            const QRect o = owner->frameGeometry();
            move(o.center() - QPoint(width() / 2, height() / 2));
        }
    }
    QDialog::setVisible(visible);
}

QPushButton *TSmallForm::glyphButton(const char *name, const QString &text, const char *glyphName,
                                     const QRect &geometry)
{
    auto *b = new QPushButton(glyph(glyphName), text, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(geometry);
    b->setIconSize(QSize(24, 24));
    return b;
}

QIcon TSmallForm::glyph(const char *name)
{
    const QString path = QStringLiteral(":/art/glyphs/%1.svg").arg(QLatin1String(name));
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

void TSmallForm::reject()
{
    if (look_.escapeCancels)
        done(mrCancel);
}

void TSmallForm::mousePressEvent(QMouseEvent *event)
{
    // The window has no title bar: a drag on its background (or on a label) moves it, by the
    // window manager where there is one. A press on something clickable (the links show the
    // hand cursor) is that thing's.
    const QWidget *under = childAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || (under && under->cursor().shape() == Qt::PointingHandCursor)) {
        QDialog::mousePressEvent(event);
        return;
    }
    event->accept();
    if (windowHandle() && windowHandle()->startSystemMove())
        return;
    dragging_ = true;
    dragOffset_ = event->globalPosition().toPoint() - pos();
}

void TSmallForm::mouseMoveEvent(QMouseEvent *event)
{
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - dragOffset_);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void TSmallForm::mouseReleaseEvent(QMouseEvent *event)
{
    if (dragging_ && event->button() == Qt::LeftButton) {
        dragging_ = false;
        event->accept();
        return;
    }
    QDialog::mouseReleaseEvent(event);
}

void TSmallForm::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QPen(look_.outline, 2));
    painter.setBrush(look_.fill.isValid() ? QBrush(look_.fill) : QBrush(Qt::NoBrush));
    painter.drawRect(QRectF(1, 1, width() - 2, height() - 2));
}
