/*
 * Supplies the application's fixed texts, folders, shell commands, login entry and lens hint
 * texts. Some values are built before main runs and then stay as they are; others are worked out
 * on call, because they need the running application's folder, and a few of these are kept after
 * the first call. The commands and the login entry pass their paths through quoting helpers, one
 * for shell words and one for desktop-entry arguments, which are not interchangeable. Hint texts
 * come from a table built at the first lookup.
 */
#include "app/Foundation/Constants.h"

#include "app/Foundation/MacDarkModeCheck.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <map>

namespace VCam::Constants::General {

namespace {
// Looks the text up under the "QObject" context, as these namespace-level constants have no class
// of their own to give one.
QString tr(const char* text) { return QCoreApplication::translate("QObject", text); }
}  // namespace

// Made before main runs (no translation is installed then: the texts are as written).
const QString LENS_COPIED_TO_CLIPBOARD_MESSAGE = tr("Lens link copied");
const QString LENS_FAVORITES_CLEARED_MESSAGE = tr("Application data cleared");
// Copies a constant defined above it. Objects in one source file are initialized from top to
// bottom, so moving this line above its source would copy a string that is not constructed yet.
const QString LENS_RECENTS_CLEARED_MESSAGE = LENS_FAVORITES_CLEARED_MESSAGE;
const QString LENS_CACHE_CLEARED_MESSAGE = LENS_FAVORITES_CLEARED_MESSAGE;
const QString FRAME_SCALING_PERFORMANCE_WARNING_TITLE = tr("Quor Camera");
const QString FRAME_SCALING_PERFORMANCE_WARNING_LONG =
    tr("The app you're using Quor Camera with is set to a different resolution.\nRestart that app to improve "
       "performance.");
const QString FRAME_SCALING_PERFORMANCE_WARNING_SHORT = FRAME_SCALING_PERFORMANCE_WARNING_LONG;

// The answer is taken at the first call and kept, so a theme changed while the program runs is not
// noticed until the next start.
bool IS_DARK_MODE() {
    static const bool dark = MacDarkModeCheck::isDarkMode();
    return dark;
}

// Made before main runs, from the environment the process started with.
const QString DEFAULT_PICTURES_DIRECTORY = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
const QString DEFAULT_MOVIES_DIRECTORY = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
// Both values go into one arg call, which fills the places in a single pass: a "%2" that happened
// to be in the folder's path would stay as it is. With two chained calls it would be replaced too.
const QString QUOR_CAMERA_AUTO_LAUNCH_PLIST_PATH =
    QString("%1/autostart/%2.desktop")
        .arg(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
             QUOR_CAMERA_AUTO_LAUNCH_PLIST_NAME);

// Needs the QCoreApplication object to exist, so this and the functions built on it must not be
// used to initialize globals.
QString getApplicationDirPath() { return QCoreApplication::applicationDirPath(); }

// The result keeps its ".." and ends in a slash: for a program in /opt/x/bin it is
// /opt/x/bin/../Resources/. Callers append a relative name directly, as getRetouchLensPath does.
QString getApplicationResourcesDirPath() {
    static const QString suffix = QStringLiteral("/../Resources/");
    return getApplicationDirPath() + suffix;
}

QString getRetouchLensPath() { return getApplicationResourcesDirPath() + "RetouchLens.bundle/lens.lns"; }

QString getPlatformType() { return QStringLiteral("linux"); }

QString getInstallIDKeychainBucket() { return QStringLiteral("installation"); }

namespace {
// A desktop-entry Exec argument in double quotes, with the characters that
// must be escaped there escaped.
QString quoteExecArgument(const QString& argument) {
    // For example, /opt/a$b 50% becomes "/opt/a\$b 50%%", quotes included. The quotes keep a path
    // with spaces a single argument.
    QString quoted;
    for (const QChar c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    // "%" starts a field code in Exec lines.
    quoted.replace("%", "%%");
    return '"' + quoted + '"';
}
// A shell word: in single quotes unless it is plain.
QString quoteShellWord(const QString& word) {
    // The pattern asks for at least one character, so an empty word is not plain and comes out as
    // '' instead of vanishing from the command line.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./=:+-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    QString quoted = word;
    // A single quote cannot stand inside single quotes, so each one closes the quoting, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    quoted.replace(QStringLiteral("'"), QStringLiteral("'\\''"));
    return '\'' + quoted + '\'';
}
// The loopback device both commands name: loaded under this number, fed at /dev/video<number>.
constexpr int LOOPBACK_DEVICE_NUMBER = 10;

}  // namespace

// Builds the command text only; neither path is checked for existence. The arg call at the end
// applies to the last literal alone, so a percent sign in a path is left untouched.
QString getLoopbackFeedCommand(const QString& applicationDir) {
    // The program is expected two folders below the build root: /b/app/Camera gives /b. cleanPath
    // resolves the ".." in the text alone, without following symbolic links.
    const QString buildRoot = QDir::cleanPath(applicationDir + QStringLiteral("/../.."));
    const QString host = buildRoot + QStringLiteral("/tools/camera-host/camera-host");
    const QString plugin = buildRoot + QStringLiteral("/VirtualCamera/mac/libQuorCameraPlugin.so");
    // About nine hours at 30 frames a second.
    return quoteShellWord(host) + QStringLiteral(" --plugin ") + quoteShellWord(plugin) +
           QStringLiteral(" --v4l2 /dev/video%1 --frames 1000000").arg(LOOPBACK_DEVICE_NUMBER);
}

// Must name the same device number as the feed command, hence the shared constant. The label is in
// double quotes so that a name with spaces stays one value for the shell.
QString getLoopbackLoadCommand() {
    return QStringLiteral("sudo modprobe v4l2loopback video_nr=%1 card_label=\"%2\" exclusive_caps=1")
        .arg(QString::number(LOOPBACK_DEVICE_NUMBER), APPLICATION_NAME);
}

QString getLoopbackInstallCommand() { return QStringLiteral("sudo apt-get install v4l2loopback-dkms"); }

// The same command for the folder of the running program.
QString getLoopbackFeedCommand() { return getLoopbackFeedCommand(getApplicationDirPath()); }

namespace {
QString makeAutoLaunchPlistContent() {
    // Started by the start script (which starts the lens catalogue and the frame relay beside
    // it), the login starts the script again, for this build: the same lenses. Otherwise the
    // running program itself: its file name is not the application's display name.
    const QString script = qEnvironmentVariable(START_SCRIPT_VARIABLE);
    // An unset variable reads as an empty string and quietly selects the program itself. A value
    // that is set but fails one of the checks below also falls back to the program, with a
    // warning. A valid script gets the build root, two folders up, as its first argument.
    const QFileInfo scriptFile(script);
    QString command = quoteExecArgument(QCoreApplication::applicationFilePath());
    if (!script.isEmpty() && scriptFile.isAbsolute() && scriptFile.isFile() && scriptFile.isExecutable())
        command = quoteExecArgument(script) + QLatin1Char(' ') +
                  quoteExecArgument(QDir::cleanPath(getApplicationDirPath() + QStringLiteral("/../..")));
    else if (!script.isEmpty())
        qWarning().noquote() << START_SCRIPT_VARIABLE << script
                             << "is no executable file named by its absolute path: the login starts the program alone";
    // One arg call fills all four places in a single pass, which matters here because the command
    // may hold doubled percent signs from its quoting: a path with "%1" in it arrives as "%%1" and
    // must not be filled in. The raw string starts with a line break, so the content opens with an
    // empty line.
    return QString(R"(
[Desktop Entry]
Type=Application
Name=%1
X-Quor-Label=%2
Exec=%3 --%4
X-GNOME-Autostart-enabled=true
)")
        .arg(APPLICATION_NAME, QUOR_CAMERA_AUTO_LAUNCH_PLIST_NAME, command, CLIOptions::MINIMIZED_MODE);
}
}  // namespace

// Built once, at the first call, so later calls return the same text even if the environment or
// the script file has changed since. The first call must come after the application object is
// made.
QString getQuorCameraAutoLaunchPlistContent() {
    static const QString content = makeAutoLaunchPlistContent();
    return content;
}

}  // namespace VCam::Constants::General

namespace VCam::Constants::Hints {

namespace {
// Hints whose text is not the id's words in capitals.
const std::map<QString, QString>& specialTexts() {
    // An entry here takes effect only if its id is also in the list in hintTable, which is what
    // decides the known hints. Ids ending in "_voice_changer" need one, as the general rule would
    // show those words to the user as well.
    static const std::map<QString, QString> texts{
        {"lens_hint_raise_eyebrows_or_open_mouth", "RAISE YOUR EYEBROWS\nOR\nOPEN YOUR MOUTH"},
        {"lens_hint_try_friend", "TRY IT WITH A FRIEND"},
        {"lens_hint_raise_your_eyebrows_to_start_the_game", "RAISE YOUR EYEBROWS\nTO\nSTART THE GAME"},
        {"lens_hint_tap", "TAP OR USE HOTKEY!"},
        {"lens_hint_raise_your_eyebrows_voice_changer", "RAISE YOUR EYEBROWS"},
        {"lens_hint_open_your_mouth_voice_changer", "OPEN YOUR MOUTH"},
        {"lens_hint_smile_voice_changer", "SMILE"},
        {"lens_hint_blow_a_kiss_voice_changer", "BLOW A KISS"},
        {"lens_hint_tap_ground", "TAP THE GROUND"},
    };
    return texts;
}

// The table is built at the first call and only read afterwards; initialization of a function's
// static is thread-safe, so concurrent first calls build it once.
const std::map<QString, QString>& hintTable() {
    static const std::map<QString, QString> table = [] {
        static const char* const IDS[] = {"lens_hint_open_your_mouth",
                                          "lens_hint_raise_your_eyebrows",
                                          "lens_hint_kiss",
                                          "lens_hint_blow_a_kiss",
                                          "lens_hint_raise_eyebrows_or_open_mouth",
                                          "lens_hint_face_swap",
                                          "lens_hint_blink",
                                          "lens_hint_smile",
                                          "lens_hint_try_friend",
                                          "lens_hint_raise_your_eyebrows_again",
                                          "lens_hint_open_your_mouth_again",
                                          "lens_hint_kiss_again",
                                          "lens_hint_smile_again",
                                          "lens_hint_now_raise_your_eyebrows",
                                          "lens_hint_now_kiss",
                                          "lens_hint_now_smile",
                                          "lens_hint_now_open_your_mouth",
                                          "lens_hint_keep_raising_your_eyebrows",
                                          "lens_hint_draw_with_your_finger",
                                          "lens_hint_raise_your_eyebrows_to_start_the_game",
                                          "lens_hint_tap",
                                          "lens_hint_look_up",
                                          "lens_hint_look_around",
                                          "lens_hint_do_not_smile",
                                          "lens_hint_do_not_try_with_a_friend",
                                          "lens_hint_raise_your_eyebrows_voice_changer",
                                          "lens_hint_open_your_mouth_voice_changer",
                                          "lens_hint_smile_voice_changer",
                                          "lens_hint_blow_a_kiss_voice_changer",
                                          "lens_hint_look_down",
                                          "lens_hint_tap_surface_to_place",
                                          "lens_hint_find_face",
                                          "lens_hint_tap_a_surface",
                                          "lens_hint_tap_ground",
                                          "lens_hint_tap_ground_to_place",
                                          "lens_hint_come_closer",
                                          "lens_hint_nod_your_head",
                                          "lens_hint_walk_through_the_door",
                                          "lens_hint_turn_around",
                                          "lens_hint_look_left",
                                          "lens_hint_look_right",
                                          "lens_hint_show_your_hand",
                                          "lens_hint_aim_camera_at_the_sky",
                                          "lens_hint_tilt_your_head",
                                          "lens_hint_move_your_head",
                                          "lens_hint_send_to_friends",
                                          "lens_hint_find_marker",
                                          "lens_hint_find_quorcode",
                                          "lens_hint_find_image",
                                          "lens_hint_try_with_your_cat"};
        std::map<QString, QString> built;
        const QString prefix = "lens_hint_";
        for (const char* id : IDS) {
            const QString key = QString::fromLatin1(id);
            // A special text wins; otherwise the text is made from the id. For "lens_hint_look_up"
            // the 10 characters of the prefix are cut, "look_up" is put in capitals and the
            // underscore becomes a space: "LOOK UP". An id added to the list must therefore start
            // with the prefix, or its first 10 characters are lost.
            const auto special = specialTexts().find(key);
            built[key] =
                special != specialTexts().end() ? special->second : key.mid(prefix.size()).toUpper().replace('_', ' ');
        }
        return built;
    }();
    return table;
}
}  // namespace

// The id must match exactly, case included. An unknown or empty id gives a null QString, so a
// caller can tell by isEmpty that there is nothing to show.
QString getHint(const QString& hintId) {
    const auto& table = hintTable();
    const auto it = table.find(hintId);
    return it == table.end() ? QString() : it->second;
}

}  // namespace VCam::Constants::Hints
