#pragma once
// The user defaults and folders that the service client reads, registered and
// created once at start (the application's own table adds the rest).
namespace platform {
class UserDefaults;
}

namespace service {

// "thumbnailQuality" 1, "itemsPerPage" "100", "allTagsEver" empty,
// "isFirstLaunch" true, "moviesUploaded" empty.
void registerServiceDefaults(platform::UserDefaults &defaults);

// The caches folder and its picture cache "glimmoraTemps"; false when they
// cannot be created.
bool createCacheFolders();

} // namespace service
