// The texts of the four backup procedures, indexed by backupProcedure (0 to 3).
#pragma once

extern const char* const procedureTexts[4];
