// SPDX-License-Identifier: MIT
#pragma once
// The web layer's side of a login: whenever a component says, while a session's request is
// served, that who is logged in is about to change (cmp::NotifyIdentityChanging; the security
// manager does at every login and logout), the session renews its id and every form token after
// the request and cancels the edits left pending on its forms, and the component learns the
// request's client. A component on a form of another session changes nothing here. Installed
// when the library loads; a host writes nothing for it.
namespace web {

class TIWApplication;

// Cancels every data set of the session's forms and user-session object that is in edit or
// insert state: what one user left unsaved must not be posted by the next.
void CancelPendingEdits(TIWApplication& app);

}  // namespace web
