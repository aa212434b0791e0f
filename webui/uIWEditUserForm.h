#pragma once
// The user edit form's unit: the notification the security settings form and its dialog
// receive about users.
#include <functional>
#include <string>

#include "platform/components/Classes.h"

namespace secweb {

// A user was added, edited or deleted; UserName is his plain name.
using TvixUserEvent = std::function<void(cmp::TObject* Sender, const std::string& UserName)>;

}  // namespace secweb
