// SPDX-License-Identifier: MIT
#pragma once
// Form files: a root component with its properties and the components it owns, as JSON.
//
//   {"class": "TIWForm2", "name": "IWForm2",
//    "properties": {"Title": "...", "UserBindary": {"DataSource": "dsUsers"}},
//    "components": [{"class": "TIWRegion", "name": "rgLogin", "properties": {},
//                    "components": [...]}]}
//
// Every component in the file is owned by the root; nesting under a component sets its parent
// component (a control placed in a region). Component references are names resolved after the
// whole file is read; events are names of the root's published handlers. After reading, the
// root's published fields are bound by component name and Loaded runs on the root and then on
// every component read. A failed read raises EReadError naming the property path (or the JSON
// position) and frees every component it created; so does a file that lacks a component the
// root's class publishes, or that nests deeper than kMaxFormNesting. The reader and writer
// behind these, with their hooks for design time, are FormReader.h and FormWriter.h.
#include <string>
#include <string_view>

#include "platform/components/Classes.h"

namespace cmp {

// Reads into an existing root, whose class must be the file's class or derive from it.
void ReadComponent(TComponent& Root, std::string_view Text);
void ReadComponentResource(TComponent& Root, std::string_view ResourceName);
void ReadComponentFile(TComponent& Root, const std::string& Path);
// Creates the root by the file's class name, owned by Owner (may be null).
TComponent* CreateComponentFromText(std::string_view Text, TComponent* Owner);

// Writes only stored properties whose values differ from their defaults (empty texts are not
// written), so a value equal to its default comes back as the default. Raises EWriteError
// for controls placed in each other deeper than a file may nest.
std::string WriteComponent(const TComponent& Root);

}  // namespace cmp
