// The run-settings target's seeds: a settings file with every key the program writes, one
// with values out of every range, and one as a person might have edited it.
#include "fuzz/FuzzSeeds.h"
#include "settings/SettingsTable.h"

void MakeSeeds(FuzzSeeds& seeds) {
    seeds.Add("written.ini",
              "[Config]\nJPGPath=/home/me/pictures/\nOutputPath=/home/me/videos/\n"
              "JPGSuffix=*.jpg;*.jpeg\nJPGSortOrder=2\nKeepTempFiles=0\nCreateLogFile=1\n"
              "RememberCodec=1\nAutoRun=0\nDisplayFileName=1\nFramesPerSec=25\n"
              "StandardDeviation=8\nMaxFiles=32700\nVerbose=0\nDecoder=0\nDecoderTimeLimit=60\n"
              "FollowOrientation=1\nKeepWarnedPictures=1\nExpandGrayscale=1\nWriteSubtitles=1\n"
              "VideoSize=1920x1080\nOtherSizes=1\nFitMode=1\nVideoFormat=2\nAppendPictures=0\n"
              "MemoryLimit=512\n\n"
              "[Codec]\nfccType=1935960438\nfccHandler=1196444237\ndwKeyFrameEvery=0\n"
              "dwQuality=7500\ndwBytesPerSecond=0\ndwFlags=8\ndwInterleaveEvery=0\n");
    seeds.Add("out-of-range.ini",
              "[Config]\nJPGPath=x\nFramesPerSec=0\nMaxFiles=-1\nDecoder=7\nDecoderTimeLimit=99999\n"
              "VideoSize=15x99999\nFitMode=9\nVideoFormat=-3\nMemoryLimit=1\nJPGSortOrder=-2147483648\n"
              "StandardDeviation=18446744073709551616\nJPGSuffix=;;\n[Codec]\nfccHandler=abc\n");
    seeds.Add("edited.ini",
              "; mine\r\n[ config ]\r\n  framespersec = \"12\" \r\nVideoSize = 640\r\nJPGPath='/a b/'\r\n");
}
