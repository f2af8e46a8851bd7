// The main window's database set-up: where the office system's database is.

#include "shell/Main.h"
#include "shell/SysInfoFile.h"

namespace ridgemark::shell {

void TMainFrm::ConfigureDatabase()
{
    const std::string databaseValue = readDatabaseValue(kSysInfoFileName, codePage_);
    Database1Params.setDatabase(databaseValue);
}

}  // namespace ridgemark::shell
