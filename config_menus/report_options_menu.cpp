// The progress reporting options menu, in its stored form (the settings,
// from the Configure menu) and its per-run form (the run copies, from the
// operation menus): one screen and one body for both.
#include <cstring>

#include "shell/console.h"
#include "shell/kit_words.h"
#include "shell/menus.h"
#include "shell/settings.h"
#include "shell/text.h"

namespace {

// Where the two forms of the menu differ.
struct ReportFields {
    char* progress;       // 3 bytes
    char* recordNumbers;  // 3 bytes
    bool stored;          // a change is a settings change, with the tone
};

constexpr size_t optionSize = 3;
static_assert(sizeof Settings::progressOption == optionSize && sizeof runProgressOption == optionSize);
static_assert(sizeof Settings::recordNumbersOption == optionSize && sizeof runRecordNumbersOption == optionSize);

const char* const levelLines[3] = {
    "1 - Report files processed        (Most info, but slow)",
    "2 - Report directories processed",
    "3 - None                          (No info, but fast)",
};

const char* progressText(const char* field) {
    if (isOn(field, reportFilesWord)) return "BY FILE     ";
    if (isOn(field, reportDirectoriesWord)) return "BY DIRECTORY";
    return "NONE        ";
}

// The stored form writes only a different value, and marks and tones it;
// the per-run form writes the answer whatever the field held.
void setOption(const ReportFields& form, char* field, const char* value) {
    if (!form.stored) {
        copyText(field, optionSize, value);
        return;
    }
    if (strcmp(field, value) == 0) return;
    copyText(field, optionSize, value);
    markSettingsChanged();
}

void askLevel(const ReportFields& form) {
    switch (askChoice("Enter level of progress reporting desired:", levelLines, 3, "123", choice3Message, 34)) {
    case '1': setOption(form, form.progress, reportFilesWord); break;
    case '2': setOption(form, form.progress, reportDirectoriesWord); break;
    case '3': setOption(form, form.progress, ""); break;
    default: break;
    }
}

void askRecordNumbers(const ReportFields& form) {
    switch (askYesNo("Do you want to have record numbers displayed?  (Y/N):", 53,
                     "Y - YES, display record numbers   (Useful for damaged archives)",
                     "N - NO, do not display record numbers")) {
    case 'Y': setOption(form, form.recordNumbers, recordNumbersWord); break;
    case 'N': setOption(form, form.recordNumbers, ""); break;
    default: break;
    }
}

void reportMenu(const ReportFields& form) {
    do {
        drawMenuFrame("Configure Report Options");
        drawHeading();
        drawItem(4, "1 - Level of progress reporting");
        writeText(4, valueColumn, progressText(form.progress), 12);
        drawItem(5, "2 - Print Record Numbers");
        drawSwitch(5, isOn(form.recordNumbers, recordNumbersWord));
        switch (readMenuChoice("Enter your choice (1,2,0=Exit Configure Report Options):", false)) {
        case '1': askLevel(form); break;
        case '2': askRecordNumbers(form); break;
        case '0': break;
        default: errorTone(); break;
        }
    } while (menuChoice[menuDepth] != '0');
}

}  // namespace

void reportOptionsMenu() { reportMenu({settings.progressOption, settings.recordNumbersOption, true}); }

void runReportOptionsMenu() { reportMenu({runProgressOption, runRecordNumbersOption, false}); }
