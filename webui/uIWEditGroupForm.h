#pragma once
// The group edit form's unit: the notification the security settings form and its dialog
// receive about groups.
#include <functional>
#include <string>

#include "platform/components/Classes.h"

namespace secweb {

// A group was added, edited or deleted; GroupName is its plain name.
using TvixGroupEvent = std::function<void(cmp::TObject* Sender, const std::string& GroupName)>;

}  // namespace secweb
