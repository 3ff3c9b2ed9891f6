/*
 * Installs the linked-in CreateLibavVideoFile as the maker, so later calls load no module.
 */
#include "platform/videofile/libav/LinkedLibavVideoFiles.h"

#include "platform/videofile/libav/LibavVideoFile.h"
#include "platform/videofile/libav/LibavVideoFileMaker.h"

void UseLinkedLibavVideoFiles() {
    UseLibavVideoFileMaker(&CreateLibavVideoFile);
}
