/*
 * Holds the one lock that the header's templates share across record types.
 */
#include "model/KeptLibraryFile.h"

QMutex &KeptLibraryFile::keptFilesMutex()
{
    static QMutex mutex;
    return mutex;
}
