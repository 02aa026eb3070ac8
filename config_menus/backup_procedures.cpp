// The texts of the four backup procedures, shown by the backup options menu
// and the create menu.
#include "backup_procedures.h"

const char* const procedureTexts[4] = {
    "Based on date: First, Incremental, (...)",
    "Based on date: First, Second, (...)",
    "Based on archive bit: First, Incremental, (...)",
    "Based on archive bit: First, Second, (...)",
};
