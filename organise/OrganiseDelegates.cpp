// Compiled once on its own, so that the delegate interfaces stand without
// the dialogs' headers.
#include "organise/OrganiseDelegates.h"
