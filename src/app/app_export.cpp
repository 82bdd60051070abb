// PLACEHOLDERS: picture export, page setup and printing of the windows' content are
// still to be built; until then the three File commands do nothing.
#include "app/app.h"

bool App::_FileSaveasJpeg_Action()
{
    return true;
}

bool App::_FilePageSetup_Action()
{
    return true;
}

bool App::_FilePrint_Action()
{
    return true;
}
