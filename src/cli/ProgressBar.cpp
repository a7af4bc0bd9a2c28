// kvlocker's one-line progress bar on a terminal.
#include "cli/ProgressBar.h"

#include "cli/CliInterrupt.h"

#include <algorithm>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Columns of the terminal on standard error; 80 when the query fails or reports zero.
int TerminalWidth() {
    winsize Size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &Size) == 0 && Size.ws_col > 0)
        return Size.ws_col;
    return 80;
}

} // namespace

// Whether standard error is a terminal is decided once here, and Update and Status return early
// when it is not.
TProgressBar::TProgressBar(const QString& Action) : FAction(Action), FEnabled(isatty(STDERR_FILENO) != 0) {}

TProgressBar::~TProgressBar() {
    Finish();
}

// Divides by 1024 until the value drops below 1024 or reaches TiB: 1572864 becomes 1536 KiB, then
// 1.5 MiB. Below 1024 the exact count is printed with no decimal.
QString TProgressBar::FormatBytes(int64_t Bytes) {
    static const char* const Units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double Value = static_cast<double>(Bytes);
    int Unit = 0;
    while (Value >= 1024.0 && Unit < 4) {
        Value /= 1024.0;
        ++Unit;
    }
    if (Unit == 0)
        return QStringLiteral("%1 B").arg(Bytes);
    return QStringLiteral("%1 %2").arg(Value, 0, 'f', 1).arg(QLatin1String(Units[Unit]));
}

void TProgressBar::Update(int64_t Done, int64_t Total) {
    if (!FEnabled)
        return;
    // Speed counts from the first report: key derivation and authentication come before it.
    if (FFirstDone < 0) {
        FFirstDone = Done;
        FTimer.start();
    }
    // Clamped to 0..1 so that a Done past Total cannot draw more cells than the bar has; a Total
    // of zero shows as complete.
    const double Fraction =
        Total > 0 ? std::clamp(static_cast<double>(Done) / static_cast<double>(Total), 0.0, 1.0) : 1.0;
    QString Speed;
    const qint64 Ms = FTimer.elapsed();
    // No speed is shown in the first 200 ms, where a tiny interval would give a wild rate. For
    // example, 10 MiB since the first report over 2000 ms shows 5.0 MiB/s.
    if (Ms >= 200)
        Speed = FormatBytes(
                    static_cast<int64_t>(static_cast<double>(Done - FFirstDone) * 1000.0 / static_cast<double>(Ms))) +
                QStringLiteral("/s");
    const QString Tail = QStringLiteral(" %1% %2 / %3 %4")
                             .arg(static_cast<int>(Fraction * 100.0), 3)
                             .arg(FormatBytes(Done), FormatBytes(Total), Speed.leftJustified(12));
    const QString Head = InterruptRequested() ? QStringLiteral("Stopping ") : FAction + QLatin1Char(' ');
    const int Width = TerminalWidth() - 1;
    // One column is kept free so the line never wraps. The bar takes up to 40 cells plus its two
    // brackets, and is dropped when fewer than 5 would fit.
    const int BarWidth = std::min(40, Width - static_cast<int>(Head.size() + Tail.size()) - 2);
    QString Line = Head;
    if (BarWidth >= 5) {
        const int Filled = static_cast<int>(Fraction * BarWidth);
        Line += QLatin1Char('[') + QString(Filled, QLatin1Char('#')) + QString(BarWidth - Filled, QLatin1Char('-')) +
                QLatin1Char(']');
    }
    Line += Tail;
    Line.truncate(std::max(0, Width));
    std::fprintf(stderr, "\r%s\033[K", Line.toLocal8Bit().constData());
    std::fflush(stderr);
    FDrawn = true;
}

void TProgressBar::Status(const QString& Text) {
    if (!FEnabled)
        return;
    QString Line = Text;
    Line.truncate(std::max(0, TerminalWidth() - 1));
    std::fprintf(stderr, "\r%s\033[K", Line.toLocal8Bit().constData());
    std::fflush(stderr);
    FDrawn = true;
}

void TProgressBar::Finish() {
    if (FEnabled && FDrawn) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    // Reset even when nothing was written, so the destructor's call after an explicit Finish
    // clears nothing twice.
    FDrawn = false;
}
