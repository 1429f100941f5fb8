#include "app/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <stdexcept>

namespace {

// The exit status of a shell tool refusing its command line, as getopt programs do.
constexpr int kUsageError = 2;

TCommandLineOutcome Refuse(const QString& problem) {
  const QString name = QCoreApplication::applicationName();
  TCommandLineOutcome outcome;
  outcome.ExitCode = kUsageError;
  outcome.Err = QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n")
                    .arg(name, problem)
                    .toStdString();
  return outcome;
}

// The options Qt's window library takes out of the command line when it starts (for
// every program, with one dash or two). The command line is read before that, so it
// passes them over here: X11 session restore starts programs as `kestrune -session
// ID`, and a user may ask for `-style Fusion` or `-reverse`.
bool IsQtOption(const QString& name, bool* takesValue) {
  static const QStringList withValue = {
      QStringLiteral("platform"),
      QStringLiteral("platformpluginpath"),
      QStringLiteral("platformtheme"),
      QStringLiteral("plugin"),
      QStringLiteral("qwindowgeometry"),
      QStringLiteral("qwindowicon"),
      QStringLiteral("qwindowtitle"),
      QStringLiteral("session"),
      QStringLiteral("style"),
      QStringLiteral("stylesheet"),
      QStringLiteral("display"),
      QStringLiteral("geometry"),
      QStringLiteral("title"),
      QStringLiteral("icon"),
      QStringLiteral("name"),
  };
  static const QStringList flags = {
      QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("testability"),
      QStringLiteral("nograb"),  QStringLiteral("dograb"),      QStringLiteral("sync"),
  };
  *takesValue = withValue.contains(name);
  return *takesValue || flags.contains(name);
}

QStringList WithoutQtOptions(const QStringList& arguments) {
  QStringList kept;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (i == 0 || argument == QStringLiteral("--")) {
      kept << arguments.mid(i == 0 ? 0 : i, i == 0 ? 1 : -1);
      if (i != 0) {
        break;  // after "--" every argument is a file, whatever it looks like
      }
      continue;
    }
    QString name = argument;
    if (name.startsWith(QStringLiteral("--"))) {
      name.remove(0, 2);
    } else if (name.startsWith('-')) {
      name.remove(0, 1);
    } else {
      kept << argument;
      continue;
    }
    bool takesValue = false;
    const qsizetype equals = name.indexOf('=');
    if (IsQtOption(equals < 0 ? name : name.left(equals), &takesValue)) {
      if (takesValue && equals < 0) {
        ++i;  // its value
      }
      continue;
    }
    kept << argument;
  }
  return kept;
}

}  // namespace

TCommandLineOutcome ParseCommandLine(const QStringList& allArguments) {
  const QStringList arguments = WithoutQtOptions(allArguments);
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Mails recording reservations to HDD/DVD recorders.\n"
                     "The settings live beside the program when its folder is writable, "
                     "else in the user's configuration folder (see --print-paths)."));
  // Our own help option: Qt's adds --help-all, which promises Qt's window options,
  // and those are not known before the window library starts.
  const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                      QStringLiteral("Print this help and exit."));
  parser.addOption(helpOption);
  const QCommandLineOption versionOption = parser.addVersionOption();
  const QCommandLineOption settingsOption(
      QStringLiteral("settings"),
      QStringLiteral("Use FILE as the settings file; the channel file is FILE with the "
                     "extension .ch."),
      QStringLiteral("FILE"));
  const QCommandLineOption printPathsOption(
      QStringLiteral("print-paths"),
      QStringLiteral("Print the paths of the settings file and the channel file, then exit."));
  parser.addOption(settingsOption);
  parser.addOption(printPathsOption);
  parser.addPositionalArgument(
      QStringLiteral("FILE"),
      QStringLiteral("A program file (.tvpi, .tvpid) from a TV program guide: the reservation "
                     "is filled from it. A Kestrune already running with the same settings "
                     "opens it instead."),
      QStringLiteral("[FILE]"));

  if (!parser.parse(arguments)) {
    return Refuse(parser.errorText());
  }
  if (parser.isSet(helpOption)) {
    TCommandLineOutcome outcome;
    outcome.Out = parser.helpText().toStdString();
    return outcome;
  }
  if (parser.isSet(versionOption)) {
    TCommandLineOutcome outcome;
    outcome.Out =
        QStringLiteral("%1 %2\n")
            .arg(QCoreApplication::applicationName(), QCoreApplication::applicationVersion())
            .toStdString();
    return outcome;
  }
  const QStringList files = parser.positionalArguments();
  if (files.size() > 1) {
    return Refuse(QStringLiteral("unexpected argument '%1'.").arg(files.at(1)));
  }

  TCommandLine commandLine;
  commandLine.PrintPaths = parser.isSet(printPathsOption);
  if (!files.isEmpty()) {
    QString file = files.constFirst();
    // A launcher may pass a file:// URL for a local file; a name with a colon in it
    // that exists is a file all the same.
    if (const QUrl url(file); !QFileInfo::exists(file) && url.scheme().size() > 1) {
      if (!url.isLocalFile()) {
        return Refuse(QStringLiteral("'%1' is not a local file.").arg(file));
      }
      file = url.toLocalFile();
    }
    commandLine.ProgramFile = QFile::encodeName(QFileInfo(file).absoluteFilePath()).toStdString();
  }
  if (parser.isSet(settingsOption)) {
    const QString file = parser.value(settingsOption);
    try {
      commandLine.Settings = FileLocationsForSettings(QFile::encodeName(file).toStdString());
    } catch (const std::invalid_argument&) {
      return Refuse(QStringLiteral("'%1' cannot be a settings file: it names a folder, or its "
                                   "channel file (.ch) would be the file itself.")
                        .arg(file));
    } catch (const std::runtime_error& e) {  // the current folder is gone
      return Refuse(QString::fromLocal8Bit(e.what()));
    }
  }
  TCommandLineOutcome outcome;
  outcome.Run = commandLine;
  return outcome;
}
