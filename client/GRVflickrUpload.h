#pragma once
// What became of the step the client takes by itself on an uploaded photo:
// setting the user's tags again over the keywords its file brought
// (GRVflickr::resolveUploadTicket). The one who sent the file asks for it by
// the photo record the upload reported, and tells the user when it failed.
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

class GRVflickrPhoto;

namespace uploadretag {

// Marks the re-tag of an upload's photo record as under way (before the
// upload reports the record), then as ended: with nothing when the tags were
// set, with the service's message otherwise (as the reply wrote it;
// "noresponse" when none came). Thread-safe.
void begin(const std::shared_ptr<GRVflickrPhoto> &record);
void end(const std::shared_ptr<GRVflickrPhoto> &record, const std::optional<QString> &failure);

// Whether a re-tag was begun for the record and not taken yet (takeFailure).
bool isPending(const std::shared_ptr<GRVflickrPhoto> &record);

// Waits while the re-tag of the record is under way, at most `limitMs` and no
// longer once `cancel` is set, then forgets it. Nothing when it succeeded or
// when none was made for the record; its failure otherwise ("noresponse" when
// the wait ended first). Worker threads only.
std::optional<QString> takeFailure(const std::shared_ptr<GRVflickrPhoto> &record, int limitMs,
                                   const std::atomic<bool> &cancel);

} // namespace uploadretag
