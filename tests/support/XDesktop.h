#pragma once

#include <QProcess>
#include <QMargins>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

// A desktop of its own for a test: an X server (Xvfb, on the first free display) with a real
// window manager (openbox), and the X tools (xdotool, xprop, import) run against it. Programs
// started with environment() show their windows there. Everything ends with the object.
class XDesktop {
public:
    explicit XDesktop(QSize screen = QSize(1600, 900));
    ~XDesktop();
    XDesktop(const XDesktop &) = delete;
    XDesktop &operator=(const XDesktop &) = delete;

    // Empty once the server and the window manager run; otherwise what went wrong.
    QString problem() const { return problem_; }
    QString display() const { return display_; }
    // The system environment with DISPLAY set to this desktop and Qt on X.
    QProcessEnvironment environment() const;

    // Runs an X tool on this desktop; gives its standard output, trimmed ("" when it failed).
    QString run(const QString &tool, const QStringList &arguments, int timeoutMs = 30000) const;
    // The first shown window whose title matches the pattern (a regular expression), once
    // there is one within the time; 0 when none came.
    qulonglong waitForName(const QString &pattern, int timeoutMs = 60000) const;
    // The same for a shown window of that role (WM_WINDOW_ROLE).
    qulonglong waitForRole(const QString &role, int timeoutMs = 60000) const;
    // The shown (managed) windows from bottom to top: the window manager's stacking order.
    QList<qulonglong> stackingOrder() const;
    QString role(qulonglong window) const;
    // A window's frame-less rectangle on the screen.
    QRect geometry(qulonglong window) const;
    // The frame the window manager put around it (_NET_FRAME_EXTENTS).
    QMargins frameExtents(qulonglong window) const;
    // Saves the whole screen as a PNG file.
    bool screenshot(const QString &file) const;

private:
    QProcess server_;
    QProcess windowManager_;
    QString display_;
    QString problem_;
};
