/*
 * Holds one camera record for the whole program in a function-local shared pointer that Set
 * replaces, Record hands out and Forget drops; FindBeside loads a record found next to a video,
 * and MatchOpenVideo and Retime match the held record against the store's frame count and rate
 * through CameraRecord.
 */
#include "run/camera_store.h"

#include "state/init.h"

namespace CameraStore {

namespace {

std::shared_ptr<const CameraRecord::Record>& held()
{
    static std::shared_ptr<const CameraRecord::Record> record;
    return record;
}

} // namespace

void Set(std::shared_ptr<const CameraRecord::Record> record)
{
    held() = std::move(record);
}

std::shared_ptr<const CameraRecord::Record> Record()
{
    return held();
}

void Forget()
{
    held().reset();
}

bool FindBeside(const QString& videoPath, QString* problem)
{
    const QString path = CameraRecord::FindBeside(videoPath);
    if (path.isEmpty())
        return false;
    // A path that cannot be loaded returns false before Set, so a failed load does not replace
    // what is held.
    auto record = CameraRecord::Load(path, {}, problem);
    if (!record)
        return false;
    Set(std::move(record));
    return true;
}

std::optional<CameraRecord::Match> MatchOpenVideo()
{
    if (!held())
        return std::nullopt;
    // A rate of zero or below gives a frame period of 0 instead of dividing by zero; 25 fps gives
    // 0.04 s.
    return CameraRecord::MatchRecord(*held(), Init::TotalNrFrames, Init::newFPS > 0 ? 1.0 / Init::newFPS : 0);
}

void Retime(const std::optional<CameraRecord::Match>& match, int32_t first, int32_t last, std::vector<double>& times)
{
    if (match)
        CameraRecord::RetimeFrames(*match, first, last, times);
}

} // namespace CameraStore
