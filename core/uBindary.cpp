// SPDX-License-Identifier: MIT
#include "core/uBindary.h"

#include <algorithm>

#include "core/uSecControl.h"
#include "platform/components/DateUtils.h"
#include "platform/components/TextUtils.h"

namespace sec {

using cmp::EDatabaseError;

namespace {

// Text of a column of a binding's current row; false when the binding has no data set.
bool CurrentRowText(TvixBindary* binding, const std::string& field, std::string& out) {
  // On false, out keeps what it held, so callers must test the result before using the text.
  if (!binding) return false;
  db::TField* f = binding->FieldByName(field);
  if (!f) return false;
  out = f->AsString();
  return true;
}

// Appends a row holding the given column values and posts it; false without a data set.
bool AppendRow(db::TDataSet* ds, const std::vector<std::pair<std::string, std::string>>& values) {
  if (!ds) return false;
  ds->Append();
  // An unknown column raises here, when the row is already begun, so callers gather their values
  // before they call.
  for (const auto& [field, value] : values) ds->FieldByName(field)->SetAsString(value);
  ds->Post();
  return true;
}

// Deletes whatever row the data set stands on. Callers must have just found the row with a look-up
// that answered true, with no movement in between.
bool DeleteCurrentRow(db::TDataSet* ds) {
  if (!ds) return false;
  ds->Edit();
  ds->Delete();
  return true;
}

}  // namespace

// --- TvixBindary ---

CMP_REGISTER_CLASS(TvixBindary, b) {
  b.Component<db::TDataSource>("DataSource", &TvixBindary::GetDataSource,
                               &TvixBindary::SetDataSource);
  b.Text("Password", &TvixBindary::GetPassword, &TvixBindary::SetPassword, "");
  b.Event<TvixEncryptEvent>("OnEncrypt", &TvixBindary::GetOnEncrypt, &TvixBindary::SetOnEncrypt);
}

// The manager is how a binding reaches its siblings, as the AddAccess overrides do. It may be
// null, and they test for that.
TvixBindary::TvixBindary(TvixSecurityManager* ASecurityManager)
    : FDataSource(ASecurityManager), FSecurityManager(ASecurityManager) {}

TvixBindary::~TvixBindary() { FSecurityManager = nullptr; }

void TvixBindary::SetDataSource(db::TDataSource* Value) { FDataSource = Value; }

// The one way from a binding to its table. Null means that no source is set or that the source has
// no data set; most methods here answer that with false or do nothing.
db::TDataSet* TvixBindary::DataSet() const {
  return FDataSource ? FDataSource->GetDataSet() : nullptr;
}

void TvixBindary::Notification(cmp::TComponent*, cmp::TOperation) {}

// Null stands for a missing data set only; a column the table lacks raises instead.
db::TField* TvixBindary::FieldByName(const std::string& FieldName) const {
  db::TDataSet* ds = DataSet();
  return ds ? ds->FieldByName(FieldName) : nullptr;
}

// Looks up FKeyField, which the derived constructors set. On success the data set stands on the
// row found, and the methods that edit or delete depend on that position.
bool TvixBindary::LocateKey(const std::vector<db::TVariant>& KeyValues,
                            db::TLocateOptions Options) {
  db::TDataSet* ds = DataSet();
  if (!ds) return false;
  try {
    return ds->Locate(FKeyField, KeyValues, Options);
  } catch (const EDatabaseError&) {
    // A database error counts as not found, so a permission that cannot be looked up is not
    // granted. Other exceptions pass through.
    return false;
  }
}

bool TvixBindary::Locate(const std::vector<db::TVariant>& KeyValues) {
  return LocateKey(KeyValues, db::loCaseInsensitive);
}

// Three cases in order: the host's event decides alone if it is set; with no event and no Password
// the text comes back unchanged; otherwise the keyed transform is applied.
std::string TvixBindary::Encrypt(const std::string& S) {
  // The result starts as the input, so a handler that assigns nothing leaves the text as it was.
  std::string result = S;
  if (FOnEncrypt) {
    FOnEncrypt(this, S, result);
    return result;
  }
  // Also keeps len from being zero, which the modulo in the loop could not take.
  if (FPassword.empty()) return result;
  // Works on 16-bit code units: the stored values of existing tables were made that way.
  std::u16string s = cmp::Utf8ToUtf16(S);
  std::u16string key = cmp::Utf8ToUtf16(FPassword);
  const size_t len = key.size();
  // Positions count from one and the key repeats every len units, with 0 in the place of its last
  // unit. With a key of three units, text units 1 to 4 take key[0], key[1], 0 and key[0]. Existing
  // tables depend on this exact sequence.
  for (size_t i = 1; i <= s.size(); ++i) {
    const size_t j = i % len;
    const char16_t k = j == 0 ? 0 : key[j - 1];
    // The letter A (0x41) under the key unit a (0x61) gives 0x61 >> 4 = 6 and 0x41 ^ 6 = 0x47, the
    // letter G. Only the low byte of the text unit is kept, so values are compared by transforming
    // the typed text again, as CheckPassword does.
    s[i - 1] = static_cast<char16_t>((k >> 4) ^ (s[i - 1] & 0xFF));
  }
  return cmp::Utf16ToUtf8(s);
}

// --- TvixAccessBindary ---

CMP_REGISTER_CLASS(TvixAccessBindary, b) {
  b.Text("PermissionField", &TvixAccessBindary::GetPermissionField,
         &TvixAccessBindary::SetPermissionField, "Permission");
}

TvixAccessBindary::TvixAccessBindary(TvixSecurityManager* ASecurityManager)
    : TvixBindary(ASecurityManager) {
  FKeyField = "Permission";
}

// Asks for the permission's name alone, whoever holds it; HasOwnerAccess is the check that
// includes the owner. It leaves the data set on the row found, which RemoveAccess needs.
bool TvixAccessBindary::HasAccess(const std::string& Permission) {
  return TvixBindary::Locate(Permission);
}

// False means either that the permission was there already or that there is no data set; no second
// row is added.
bool TvixAccessBindary::AddAccess(const std::string& Permission) {
  if (HasAccess(Permission)) return false;
  return AppendRow(DataSet(), {{GetPermissionField(), Permission}});
}

bool TvixAccessBindary::RemoveAccess(const std::string& Permission) {
  if (!HasAccess(Permission)) return false;
  return DeleteCurrentRow(DataSet());
}

bool TvixAccessBindary::HasOwnerAccess(const std::string& OwnerField, const std::string& Owner,
                                       const std::string& Permission) {
  db::TDataSet* ds = DataSet();
  if (!ds) return false;
  try {
    // Columns and values are paired by position: the permission first, then the owner. Swapping
    // just one of the lists would compare names with permissions.
    return ds->Locate(GetPermissionField() + ";" + OwnerField, {Permission, Owner},
                      db::loCaseInsensitive);
  } catch (const EDatabaseError&) {
    return false;
  }
}

// Does not look for an existing row; the callers do so first, to avoid duplicates.
bool TvixAccessBindary::AppendOwnerAccess(const std::string& OwnerField, const std::string& Owner,
                                          const std::string& Permission) {
  return AppendRow(DataSet(), {{GetPermissionField(), Permission}, {OwnerField, Owner}});
}

// Grants to the owner on the current row of another binding, so the result depends on where that
// data set stands.
bool TvixAccessBindary::AddCurrentOwnerAccess(const std::string& OwnerField, TvixBindary* Owners,
                                              const std::string& NameField,
                                              const std::string& Permission) {
  // The qualified name calls this class's check even when a subclass overrides HasAccess.
  if (TvixAccessBindary::HasAccess(Permission)) return false;
  std::string owner;
  // Read before appending, so a missing column leaves no half-made row behind.
  if (!DataSet() || !CurrentRowText(Owners, NameField, owner)) return false;
  return AppendOwnerAccess(OwnerField, owner, Permission);
}

// --- TvixUserAccessBindary ---

CMP_REGISTER_CLASS(TvixUserAccessBindary, b) {
  b.Text("UserNameField", &TvixUserAccessBindary::GetUserNameField,
         &TvixUserAccessBindary::SetUserNameField, "UserName");
}

TvixUserAccessBindary::TvixUserAccessBindary(TvixSecurityManager* ASecurityManager)
    : TvixAccessBindary(ASecurityManager) {}

bool TvixUserAccessBindary::HasUserAccess(const std::string& UserName,
                                          const std::string& Permission) {
  return HasOwnerAccess(FUserNameField, UserName, Permission);
}

bool TvixUserAccessBindary::AddUserAccess(const std::string& UserName,
                                          const std::string& Permission) {
  // The order matters: the row is appended only after the look-up has found none.
  return !HasUserAccess(UserName, Permission) &&
         AppendOwnerAccess(FUserNameField, UserName, Permission);
}

bool TvixUserAccessBindary::RemoveUserAccess(const std::string& UserName,
                                             const std::string& Permission) {
  // The look-up on the left puts the data set on the row that the right side deletes, so the two
  // cannot change places.
  return HasUserAccess(UserName, Permission) && DeleteCurrentRow(DataSet());
}

// The owner is the user on the current row of the manager's user binding, which need not be the
// one logged in.
bool TvixUserAccessBindary::AddAccess(const std::string& Permission) {
  TvixUserBindary* users = GetSecurityManager() ? GetSecurityManager()->GetUserBindary() : nullptr;
  // Without a manager users is null and the column name empty; the name is then not used, because
  // a null binding is turned away first.
  return AddCurrentOwnerAccess(FUserNameField, users, users ? users->GetUserNameField() : "",
                               Permission);
}

// --- TvixGroupAccessBindary ---

CMP_REGISTER_CLASS(TvixGroupAccessBindary, b) {
  // The column given here is UserName, where the group and membership bindings give GroupName.
  b.Text("GroupNameField", &TvixGroupAccessBindary::GetGroupNameField,
         &TvixGroupAccessBindary::SetGroupNameField, "UserName");
}

TvixGroupAccessBindary::TvixGroupAccessBindary(TvixSecurityManager* ASecurityManager)
    : TvixAccessBindary(ASecurityManager) {}

bool TvixGroupAccessBindary::HasGroupAccess(const std::string& Group,
                                            const std::string& Permission) {
  return HasOwnerAccess(FGroupNameField, Group, Permission);
}

bool TvixGroupAccessBindary::AddGroupAccess(const std::string& Group,
                                            const std::string& Permission) {
  return !HasGroupAccess(Group, Permission) &&
         AppendOwnerAccess(FGroupNameField, Group, Permission);
}

// Works as RemoveUserAccess does, with the group as owner: find the pair, then delete the row the
// look-up stopped on.
bool TvixGroupAccessBindary::RemoveGroupAccess(const std::string& Group,
                                               const std::string& Permission) {
  return HasGroupAccess(Group, Permission) && DeleteCurrentRow(DataSet());
}

// The counterpart of the user version: the owner is the group on the current row of the group
// binding.
bool TvixGroupAccessBindary::AddAccess(const std::string& Permission) {
  TvixGroupBindary* groups =
      GetSecurityManager() ? GetSecurityManager()->GetGroupBindary() : nullptr;
  return AddCurrentOwnerAccess(FGroupNameField, groups, groups ? groups->GetGroupNameField() : "",
                               Permission);
}

// --- TvixGroupMembershipBindary ---

CMP_REGISTER_CLASS(TvixGroupMembershipBindary, b) {
  b.Text("GroupNameField", &TvixGroupMembershipBindary::GetGroupNameField,
         &TvixGroupMembershipBindary::SetGroupNameField, "GroupName");
  b.Text("UserNameField", &TvixGroupMembershipBindary::GetUserNameField,
         &TvixGroupMembershipBindary::SetUserNameField, "UserName");
}

TvixGroupMembershipBindary::TvixGroupMembershipBindary(TvixSecurityManager* ASecurityManager)
    : TvixBindary(ASecurityManager) {
  FKeyField = "GroupName";
}

// Expects the user first and the group second, in the order of the column list. Names match in any
// letter case, and unlike LocateKey it lets a database error through to the caller.
bool TvixGroupMembershipBindary::Locate(const std::vector<db::TVariant>& KeyValues) {
  db::TDataSet* ds = DataSet();
  if (!ds) return false;
  return ds->Locate(FUserNameField + ";" + GetGroupNameField(), KeyValues, db::loCaseInsensitive);
}

bool TvixGroupMembershipBindary::AddUserToGroup(const std::string& Username,
                                                const std::string& GroupName) {
  // A user already in the group is not added again. Without a data set the look-up is false as
  // well, and AppendRow then answers false.
  if (Locate(std::vector<db::TVariant>{Username, GroupName})) return false;
  return AppendRow(DataSet(), {{FUserNameField, Username}, {GetGroupNameField(), GroupName}});
}

// Deletes the one row the look-up stops on and answers false when the user is not a member.
bool TvixGroupMembershipBindary::RemoveUserFromGroup(const std::string& Username,
                                                     const std::string& GroupName) {
  if (!Locate(std::vector<db::TVariant>{Username, GroupName})) return false;
  return DeleteCurrentRow(DataSet());
}

// --- TvixUserBindary ---

CMP_REGISTER_CLASS(TvixUserBindary, b) {
  b.Text("UserNameField", &TvixUserBindary::GetUserNameField, &TvixUserBindary::SetUserNameField,
         "UserName");
  b.Boolean("CaseSensitiveUsername", &TvixUserBindary::GetCaseSensitiveUsername,
            &TvixUserBindary::SetCaseSensitiveUsername, false);
  b.Boolean("CaseSensitivePassword", &TvixUserBindary::GetCaseSensitivePassword,
            &TvixUserBindary::SetCaseSensitivePassword, true);
  b.Text("FullNameField", &TvixUserBindary::GetFullNameField, &TvixUserBindary::SetFullNameField,
         "FullName");
  b.Text("PasswordField", &TvixUserBindary::GetPasswordField, &TvixUserBindary::SetPasswordField,
         "Password");
  b.Text("AccessCountField", &TvixUserBindary::GetAccessCountField,
         &TvixUserBindary::SetAccessCountField, "AccessCount");
  b.Text("CreatedDateField", &TvixUserBindary::GetCreatedDateField,
         &TvixUserBindary::SetCreatedDateField, "CreatedDate");
  b.Text("CreatedTimeField", &TvixUserBindary::GetCreatedTimeField,
         &TvixUserBindary::SetCreatedTimeField, "CreatedTime");
  b.Text("EnabledField", &TvixUserBindary::GetEnabledField, &TvixUserBindary::SetEnabledField,
         "Enabled");
  b.Text("LastAccessField", &TvixUserBindary::GetLastAccessField,
         &TvixUserBindary::SetLastAccessField, "LastAccess");
  b.Text("LastAccessTimeField", &TvixUserBindary::GetLastAccessTimeField,
         &TvixUserBindary::SetLastAccessTimeField, "LastAccTime");
  b.Nested("UserPermissions", &TvixUserBindary::GetUserPermissions);
  // The registered values come from a default THashCost, so the costs have one source.
  b.Integer("HashMemoryKiB", &TvixUserBindary::GetHashMemoryKiB,
            &TvixUserBindary::SetHashMemoryKiB, static_cast<int64_t>(THashCost{}.MemoryKiB));
  b.Integer("HashIterations", &TvixUserBindary::GetHashIterations,
            &TvixUserBindary::SetHashIterations, static_cast<int64_t>(THashCost{}.Iterations));
}

// The nested permissions binding is owned here and shares the manager, so its AddAccess can find
// this binding through it.
TvixUserBindary::TvixUserBindary(TvixSecurityManager* ASecurityManager)
    : TvixBindary(ASecurityManager),
      FUserPermissions(std::make_unique<TvixUserAccessBindary>(ASecurityManager)) {
  FKeyField = "UserName";
}

TvixUserBindary::~TvixUserBindary() = default;

namespace {

// Hashes past the bounds could never be checked: such a cost would lock every user out.
void CheckHashCost(const char* name, int64_t value, uint64_t min, uint64_t max,
                   const THashCost& cost) {
  // Compares the signed value the caller gave, so a negative one is refused here although the
  // setters have already raised it to zero in the cost.
  if (value < static_cast<int64_t>(min) || value > static_cast<int64_t>(max))
    throw cmp::Exception(std::string(name) + " must be between " + cmp::IntToStr(min) + " and " +
                         cmp::IntToStr(max));
  // Each setting may be within its own range while the product is too large: with memory at its
  // maximum, at most 4 iterations fit.
  if (!HashCostWithinBounds(cost))
    throw cmp::Exception("HashMemoryKiB times HashIterations must be at most " +
                         cmp::IntToStr(MaxHashMemoryKiB() * 4));
}

}  // namespace

// Tries the change on a copy and stores it after the check, so a refused value leaves the old cost
// in force.
void TvixUserBindary::SetHashMemoryKiB(int64_t Value) {
  THashCost cost = FHashCost;
  // Clamped before the cast because a negative number would wrap to a huge unsigned one.
  cost.MemoryKiB = static_cast<uint64_t>(std::max<int64_t>(0, Value));
  CheckHashCost("HashMemoryKiB", Value, MinHashMemoryKiB(), MaxHashMemoryKiB(), cost);
  FHashCost = cost;
}

// The check includes the memory already set, so the order of the two setters can matter: to trade
// memory for iterations, lower the memory first, or the product may be refused on the way.
void TvixUserBindary::SetHashIterations(int64_t Value) {
  THashCost cost = FHashCost;
  cost.Iterations = static_cast<uint64_t>(std::max<int64_t>(0, Value));
  CheckHashCost("HashIterations", Value, MinHashIterations(), MaxHashIterations(), cost);
  FHashCost = cost;
}

void TvixUserBindary::Notification(cmp::TComponent* AComponent, cmp::TOperation Operation) {
  TvixBindary::Notification(AComponent, Operation);
  FUserPermissions->Notification(AComponent, Operation);
}

// Empty options ask for an exact match, so with case-sensitive names Alice and alice are two
// users.
bool TvixUserBindary::Locate(const std::vector<db::TVariant>& KeyValues) {
  return LocateKey(KeyValues, FCaseSensUsername ? db::TLocateOptions{} : db::loCaseInsensitive);
}

void TvixUserBindary::CheckLoginColumns() const {
  db::TDataSet* ds = DataSet();
  if (!ds) return;
  // FieldByName raises naming the table and the column.
  for (const std::string* name : {&FKeyField, &FPasswordField, &FEnabledField}) ds->FieldByName(*name);
  // These three are optional: a blank name means that the value is not recorded, and UpdateLogin
  // skips it by the same test. The columns checked before them are required.
  for (const std::string* name : {&FLastAccessField, &FLastAccessTimeField, &FAccessCountField})
    if (!cmp::Trim(*name).empty()) ds->FieldByName(*name);
}

// Records the login on the row where the user data set stands, so the user must have been located
// first.
void TvixUserBindary::UpdateLogin() {
  db::TDataSet* ds = DataSet();
  if (!ds) return;
  try {
    // Read once for both columns. Two readings around midnight could pair the old date with a time
    // of the new day.
    const cmp::TDateTime now = cmp::Now();
    // One statement: the database adds to the count as it stands, so logins of one user in
    // several sessions at once all count.
    db::TRowUpdate update(*ds);
    // The test trims the name, the look-up uses it as stored.
    if (!cmp::Trim(FLastAccessField).empty())
      update.SetDateTime(FLastAccessField, cmp::DateOf(now));
    if (!cmp::Trim(FLastAccessTimeField).empty())
      update.SetDateTime(FLastAccessTimeField, cmp::TimeOf(now));
    if (!cmp::Trim(FAccessCountField).empty()) update.Increment(FAccessCountField);
    // A login's time and count lost in a power cut harm nothing, and a commit that waits for
    // the disk would be most of the login's database work.
    update.MayBeLostInPowerCut();
    update.Execute();
  } catch (const std::exception&) {
    // Failing to record a login never fails the login; nothing was written.
  }
}

// The text to store for a new password: the host's scheme if there is one, otherwise a hash. When
// case is ignored Secret is hashed as SECRET, and CheckPassword must fold the typed text in the
// same way.
std::string TvixUserBindary::PasswordForStorage(const std::string& NewPassword) {
  if (GetOnEncrypt()) return Encrypt(NewPassword);
  return HashPassword(FCaseSensPassword ? NewPassword : cmp::UpperCaseAscii(NewPassword),
                      FHashCost);
}

// Does the work of a password check without a result, so that a refusal made without verifying a
// hash takes about as long as one made by verifying, and its speed does not tell the two apart.
void TvixUserBindary::SpendRefusalCost(const std::string& Password) {
  if (Password.size() > kMaxPasswordBytes) return;  // refused before any hashing, known or not
  const std::string typed = FCaseSensPassword ? Password : cmp::UpperCaseAscii(Password);
  if (GetOnEncrypt()) {
    (void)Encrypt(typed);  // the host's scheme costs what it costs
    return;
  }
  SpendVerifyCost(typed, FHashCost);
  // Mirrors the second attempt in CheckPassword: when case is ignored, Secret costs two
  // verifications and SECRET, which folding leaves unchanged, costs one.
  if (typed != Password && !FCaseSensPassword) SpendVerifyCost(Password, FHashCost);
}

// Decides by the form of the stored value: a hash is verified, anything else is compared after
// Encrypt. Match says whether the password is right, and Rehash whether the stored value should be
// replaced, which RehashPassword can do; nothing is written here.
TvixUserBindary::TPasswordCheck TvixUserBindary::CheckPassword(const std::string& Stored,
                                                               const std::string& Password) {
  TPasswordCheck r;
  if (Password.size() > kMaxPasswordBytes) return r;
  const std::string typed = FCaseSensPassword ? Password : cmp::UpperCaseAscii(Password);
  if (!GetOnEncrypt() && IsHashString(Stored)) {
    // A hash of any kind is verified or refused, never compared as text.
    if (!CanVerifyPasswordHash(Stored)) {
      // A hash of a kind that cannot be verified is refused, but after the usual work.
      SpendRefusalCost(Password);
      return r;
    }
    r.Match = VerifyPasswordHash(Stored, typed);
    // The second try makes sense only if folding changed the text; otherwise it would repeat the
    // same verification.
    if (!r.Match && typed != Password) {
      // Hashed as typed before passwords ignored case: accepted, and stored folded.
      r.Match = VerifyPasswordHash(Stored, Password);
      r.Rehash = r.Match;
    }
    // Brings old rows up to the configured cost: after HashIterations is raised, the next correct
    // password marks a cheaper hash for replacement.
    r.Rehash = r.Rehash || (r.Match && HashBelowCost(Stored, FHashCost));
    return r;
  }
  // The host's own scheme, or a value stored before hashing: plain or the keyed transform.
  const std::string stored = FCaseSensPassword ? Stored : cmp::UpperCaseAscii(Stored);
  // The comparison takes the same time wherever the texts differ, so it does not show how much of
  // a guess was right. With neither event nor Password set, Encrypt returns its input and plain
  // texts are compared.
  r.Match = ConstantTimeEquals(stored, Encrypt(typed));
  // A right password in an old form is marked to be stored as a hash. Under the host's scheme the
  // value stays as the host made it.
  r.Rehash = r.Match && !GetOnEncrypt();
  // Comparing text is far quicker than hashing, so the difference is made up. A host's scheme has
  // already cost its time in Encrypt.
  if (!r.Match && !GetOnEncrypt()) SpendRefusalCost(Password);
  return r;
}

// Hashes Typed as it comes, without the folding of PasswordForStorage, so when case is ignored the
// caller has to pass the folded text. Stored must be the value as it was read, since the update is
// tied to it.
void TvixUserBindary::RehashPassword(const db::TVariant& Stored, const std::string& Typed) {
  db::TDataSet* ds = DataSet();
  if (!ds) return;
  try {
    const std::string hash = HashPassword(Typed, FHashCost);
    // Written only while the row still holds the value that was verified: a password set
    // meanwhile (an administrator's reset) is newer and stays.
    db::TRowUpdate update(*ds);
    update.Set(FPasswordField, hash).WhereUnchanged(FPasswordField, Stored);
    update.Execute();
  } catch (const std::exception&) {
    // The old value still works; the next login tries again.
  }
}

// Sets the password of the logged-in user and moves the user data set to his row. A missing data
// set raises, but a missing manager or a user not found returns without any change or error.
void TvixUserBindary::ChangePassword(const std::string& NewPassword) {
  db::TDataSet* ds = DataSet();
  if (!ds) throw cmp::Exception("The user binding of the security manager has no data source");
  if (!GetSecurityManager() || !Locate(GetSecurityManager()->GetCurrentUser())) return;
  StorePassword(NewPassword);
}

// Writes to the current row and does not test for a data set, so the caller must have checked for
// one and located the user, as ChangePassword does.
void TvixUserBindary::StorePassword(const std::string& NewPassword) {
  const std::string stored = PasswordForStorage(NewPassword);  // before Edit: it may raise
  db::TDataSet* ds = DataSet();
  ds->Edit();
  try {
    ds->FieldByName(FPasswordField)->SetAsString(stored);
    ds->Post();
  } catch (...) {
    // A refused write must not stay pending: the next movement would post what the caller
    // was told had failed.
    try {
      // An error while cancelling is swallowed so that the caller gets the first one, which says
      // why the write was refused.
      ds->Cancel();
    } catch (const std::exception&) {
    }
    // Passes on the original exception, not one raised by Cancel.
    throw;
  }
}

// --- TvixGroupBindary ---

CMP_REGISTER_CLASS(TvixGroupBindary, b) {
  b.Text("GroupNameField", &TvixGroupBindary::GetGroupNameField,
         &TvixGroupBindary::SetGroupNameField, "GroupName");
  b.Text("GroupDescriptionField", &TvixGroupBindary::GetGroupDescriptionField,
         &TvixGroupBindary::SetGroupDescriptionField, "Description");
  b.Nested("GroupPermissions", &TvixGroupBindary::GetGroupPermissions);
  b.Nested("GroupMembershipBindary", &TvixGroupBindary::GetGroupMembershipBindary);
}

// Owns the bindings for the group's permissions and its members; both get the same manager,
// through which AddAccess finds the current group.
TvixGroupBindary::TvixGroupBindary(TvixSecurityManager* ASecurityManager)
    : TvixBindary(ASecurityManager),
      FGroupPermissions(std::make_unique<TvixGroupAccessBindary>(ASecurityManager)),
      FGroupMemBindary(std::make_unique<TvixGroupMembershipBindary>(ASecurityManager)) {
  FKeyField = "GroupName";
}

TvixGroupBindary::~TvixGroupBindary() = default;

// Passes the notice on to both nested bindings; a further nested binding would have to be added
// here.
void TvixGroupBindary::Notification(cmp::TComponent* AComponent, cmp::TOperation Operation) {
  TvixBindary::Notification(AComponent, Operation);
  FGroupPermissions->Notification(AComponent, Operation);
  FGroupMemBindary->Notification(AComponent, Operation);
}

// --- TvixPermissionBindary ---

CMP_REGISTER_CLASS(TvixPermissionBindary, b) {
  // An empty name for the item, action or form column means that the table has none, and
  // WritePolicyRow leaves it out.
  b.Text("ItemField", &TvixPermissionBindary::GetItemField, &TvixPermissionBindary::SetItemField,
         "");
  b.Text("ActionField", &TvixPermissionBindary::GetActionField,
         &TvixPermissionBindary::SetActionField, "");
  b.Enum("Storage", &TvixPermissionBindary::GetStorage, &TvixPermissionBindary::SetStorage, psForm,
         {"psForm", "psTable"});
  b.Text("FormNameField", &TvixPermissionBindary::GetFormNameField,
         &TvixPermissionBindary::SetFormNameField, "");
}

TvixPermissionBindary::TvixPermissionBindary(TvixSecurityManager* ASecurityManager)
    : TvixAccessBindary(ASecurityManager) {}

// With psForm the permission's name alone decides, in any letter case, and a database error reads
// as no. Otherwise the pair of permission and form must match exactly, and errors reach the
// caller.
bool TvixPermissionBindary::HasAccess(const std::string& Permission) {
  db::TDataSet* ds = DataSet();
  if (!ds) return false;
  if (FStorage == psForm) return TvixAccessBindary::HasAccess(Permission);
  // Uses the form name last given to AddPermission or UpdatePermission, so the answer depends on
  // the calls made before.
  return ds->Locate(GetPermissionField() + ";" + FFormNameField, {Permission, FFormName},
                    db::TLocateOptions{});
}

// Fills in and posts a row that the caller has already put into edit or append; the data set must
// not be null.
void TvixPermissionBindary::WritePolicyRow(const std::string& Permission, const std::string& Items,
                                           const std::string& FormName, int Action) {
  db::TDataSet* ds = DataSet();
  ds->FieldByName(GetPermissionField())->SetAsString(Permission);
  if (!FItemField.empty()) ds->FieldByName(FItemField)->SetAsString(Items);
  if (!FActionField.empty()) ds->FieldByName(FActionField)->SetAsInteger(Action);
  if (!FFormNameField.empty()) ds->FieldByName(FFormNameField)->SetAsString(FormName);
  ds->Post();
}

bool TvixPermissionBindary::AddPermission(const std::string& Permission, const std::string& Items,
                                          const std::string& FormName, int Action) {
  // Set before the look-up because HasAccess may search by it. It stays set afterwards and so
  // governs later calls of HasAccess too.
  FFormName = FormName;
  db::TDataSet* ds = DataSet();
  if (!ds) return false;
  // A row found is edited in place, so adding the same permission twice changes the first row
  // instead of making a second.
  if (HasAccess(Permission))
    ds->Edit();
  else
    ds->Append();
  WritePolicyRow(Permission, Items, FormName, Action);
  return true;
}

// Changes an existing row and, unlike AddPermission, creates none; false means that there was
// nothing to update.
bool TvixPermissionBindary::UpdatePermission(const std::string& Permission,
                                             const std::string& Items,
                                             const std::string& FormName, int Action) {
  FFormName = FormName;
  // Also false without a data set, so the pointer used next is not null.
  if (!HasAccess(Permission)) return false;
  DataSet()->Edit();
  WritePolicyRow(Permission, Items, FormName, Action);
  return true;
}

}  // namespace sec
