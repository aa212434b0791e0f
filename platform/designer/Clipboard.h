// SPDX-License-Identifier: MIT
#pragma once
// Components as form-file text, for the clipboard: what is copied from one form pastes into
// another, or into a text editor and back.
#include <string>
#include <vector>

#include "platform/designer/FormDocument.h"

namespace dsgn {

// The components (each with what is placed in it) as a form-file fragment:
// {"components": [...]}. Components placed inside others of the list are written once.
std::string CopyAsText(const TFormDocument& Doc, const std::vector<cmp::TComponent*>& Components);
// Makes the components of a fragment (or of a whole form file) in Parent (null: the form).
// A taken name gets the next free one; a reference to a component the form lacks is dropped.
// Returns the new top-level components; raises EDesignError for text that is not a fragment,
// making nothing.
std::vector<cmp::TComponent*> PasteText(TFormDocument& Doc, const std::string& Text,
                                        cmp::TComponent* Parent);

}  // namespace dsgn
