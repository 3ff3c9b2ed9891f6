/*
 * Turns a failed start into a log file: the path comes from the settings, the file is created
 * there, and the settings' warnings go in ahead of the reason.
 */
#include "pipeline/StartFailureLog.h"

#include "settings/SettingsLocation.h"

std::string RunLogPathFor(const RunSettings& choices) {
    return choices.logFilePath.empty() ? RunLogPath() : choices.logFilePath;
}

RunLogFile WriteStartFailureLog(const std::string& path,
                                const std::vector<SettingsWarning>& warnings,
                                const std::string& known, const std::string& why) {
    RunLogFile log(CreateRunLog(path));
    for (const SettingsWarning& warning : warnings) {
        WriteRunLog(log.get(), warning.Text() + "\n");
    }
    // No line end is added here, so a non-empty text must bring its own or the reason continues
    // its last line.
    WriteRunLog(log.get(), known);
    WriteRunLog(log.get(), why + "\n");
    return log;
}

void LogRunRefusedBeforeStart(const SettingsSource& settings, const std::string& why) {
    const RunSettingsReading reading = ReadRunSettings(settings);
    if (reading.settings.createLogFile) {
        WriteStartFailureLog(RunLogPathFor(reading.settings), reading.warnings, {}, why);
    }
}
