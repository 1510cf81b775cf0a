#include "ui/CVardeloApp.h"

#include "ui/AppResources.h"
#include "ui/CVardeloDlg.h"
#include "ui/ProgramInformation.h"

#include <QApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* NoDisplayMessage =
    "vardelo: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY reaches a "
    "display server).\n"
    "Start it from a desktop session, or under a virtual X server: xvfb-run -a vardelo ...\n";

// The toolkit ends the process with an abort when its platform plugin cannot reach the display
// (a DISPLAY that names no running server passes the check above). During start-up only, that
// fatal message becomes the plain one.
void startUpMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) {
        std::fputs(NoDisplayMessage, stderr);
        std::_Exit(EXIT_FAILURE);
    }
    if (type != QtDebugMsg) {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }
}

// The write end of the pipe that carries termination signals into the event loop. The handler
// only writes a byte there: closing the window is the event loop's work.
int terminationPipeWrite = -1;

void noteTerminationSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe already holds a request to close; nothing more to say.
    [[maybe_unused]] const ssize_t written = ::write(terminationPipeWrite, &byte, 1);
    errno = savedErrno;
}

// SIGTERM (logout, a service manager, kill), SIGINT (Ctrl+C in the starting terminal) and SIGHUP
// (that terminal gone) end the program as closing its window does, so that a recording is
// flushed and closed on a whole row. Returns the read end, or -1 when the pipe cannot be made
// (the signals then keep their default effect).
int catchTerminationSignals() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return -1;
    }
    terminationPipeWrite = ends[1];
    struct sigaction action {};
    action.sa_handler = noteTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signalNumber, &action, nullptr);
    }
    return ends[0];
}

// Modal boxes opened from the window (a file dialog, the About box) first, each ending its own
// event loop, then the window itself.
void closeEveryWindow(QWidget& mainWindow) {
    while (QWidget* modal = QApplication::activeModalWidget()) {
        if (modal == &mainWindow) {
            break;
        }
        modal->close();
        if (QApplication::activeModalWidget() == modal) {
            modal->hide(); // it refused to close
        }
    }
    mainWindow.close();
}

QByteArray requestedPlatform(int argc, char** argv) {
    for (int index = 1; index + 1 < argc; ++index) {
        if (std::strcmp(argv[index], "-platform") == 0 || std::strcmp(argv[index], "--platform") == 0) {
            return QByteArray(argv[index + 1]);
        }
    }
    return qgetenv("QT_QPA_PLATFORM");
}

} // namespace

bool CVardeloApp::displayAvailable(int argc, char** argv) {
    const QByteArray platform = requestedPlatform(argc, argv);
    const bool needsDisplayServer =
        platform.isEmpty() || platform.startsWith("xcb") || platform.startsWith("wayland");
    if (!needsDisplayServer) {
        return true;
    }
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

int CVardeloApp::InitInstance(int& argc, char** argv) {
    // Before the toolkit: these need no display.
    if (const std::optional<std::string> text = ProgramInformation::requestedText(argc, argv)) {
        std::fputs(text->c_str(), stdout);
        return std::fflush(stdout) == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    if (!displayAvailable(argc, argv)) {
        std::fputs(NoDisplayMessage, stderr);
        return EXIT_FAILURE;
    }
    const QtMessageHandler previousHandler = qInstallMessageHandler(startUpMessageHandler);
    QApplication application(argc, argv);
    qInstallMessageHandler(previousHandler);

    QApplication::setApplicationName(QStringLiteral("vardelo"));
    QApplication::setApplicationVersion(QStringLiteral(VARDELO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("vardelo"));
    QApplication::setWindowIcon(AppResources::applicationIcon());

    // The toolkit has taken its own options (-platform, -style, ...) out of the arguments.
    CVardeloDlg dialog(QApplication::arguments().mid(1));
    std::optional<QSocketNotifier> terminationNotifier;
    if (const int terminationPipeRead = catchTerminationSignals(); terminationPipeRead >= 0) {
        terminationNotifier.emplace(terminationPipeRead, QSocketNotifier::Read);
        QObject::connect(&*terminationNotifier, &QSocketNotifier::activated, &dialog,
                         [&dialog, terminationPipeRead] {
                             char bytes[16];
                             while (::read(terminationPipeRead, bytes, sizeof bytes) > 0) {
                             }
                             closeEveryWindow(dialog);
                         });
    }
    dialog.exec();
    return EXIT_SUCCESS;
}
