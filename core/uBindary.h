// SPDX-License-Identifier: MIT
#pragma once
// Table bindings: each reaches one of the host's tables through a data source it references
// (never owns) and names the columns to use. The security manager owns the top-level
// bindings; the user and group bindings own the bindings nested in them.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/uPasswordHash.h"
#include "platform/components/Classes.h"
#include "platform/components/ComponentRef.h"
#include "platform/data/DB.h"

namespace sec {

class TvixSecurityManager;

// The host's password transform. On entry EncryptedText holds PlainText.
using TvixEncryptEvent = std::function<void(cmp::TObject* Sender, const std::string& PlainText,
                                            std::string& EncryptedText)>;

// The base of the manager's table bindings: a data source and the column names of one table.
class TvixBindary : public cmp::TPersistent {
  CMP_CLASS(TvixBindary, cmp::TPersistent)

  explicit TvixBindary(TvixSecurityManager* ASecurityManager);
  ~TvixBindary() override;

  db::TDataSource* GetDataSource() const { return FDataSource; }
  void SetDataSource(db::TDataSource* Value);
  const std::string& GetPassword() const { return FPassword; }
  void SetPassword(const std::string& Value) { FPassword = Value; }
  const TvixEncryptEvent& GetOnEncrypt() const { return FOnEncrypt; }
  void SetOnEncrypt(TvixEncryptEvent Value) { FOnEncrypt = std::move(Value); }
  const std::string& GetKeyField() const { return FKeyField; }
  void SetKeyField(const std::string& Value) { FKeyField = Value; }
  TvixSecurityManager* GetSecurityManager() const { return FSecurityManager; }
  // The data source's data set; nullptr when there is no data source or it has none.
  db::TDataSet* DataSet() const;

  // A hook for descendants; the security manager forwards its notifications. The data source
  // reference clears itself.
  virtual void Notification(cmp::TComponent* AComponent, cmp::TOperation Operation);
  // nullptr without a data set; a name the data set lacks raises EDatabaseError.
  virtual db::TField* FieldByName(const std::string& FieldName) const;
  // Finds the first row whose key column holds the value, ignoring case. False without a data
  // set and on a database error (a missing column).
  virtual bool Locate(const std::vector<db::TVariant>& KeyValues);
  bool Locate(const std::string& KeyValue) { return Locate(std::vector<db::TVariant>{KeyValue}); }
  // The password transform: OnEncrypt when assigned, else the transform keyed by Password,
  // else the text unchanged.
  virtual std::string Encrypt(const std::string& S);

 protected:
  // Locate on the key column with the given options; database errors answer false.
  bool LocateKey(const std::vector<db::TVariant>& KeyValues, db::TLocateOptions Options);

  std::string FKeyField;

 private:
  // The host's; held by the security manager, whose removal notification clears it.
  cmp::TComponentRef<db::TDataSource> FDataSource;
  std::string FPassword;
  TvixSecurityManager* FSecurityManager;  // owns this binding (directly or through another)
  TvixEncryptEvent FOnEncrypt;
};

// Rows pairing a permission with a user or a group; the permission column is the key.
class TvixAccessBindary : public TvixBindary {
  CMP_CLASS(TvixAccessBindary, TvixBindary)

  explicit TvixAccessBindary(TvixSecurityManager* ASecurityManager);

  const std::string& GetPermissionField() const { return FKeyField; }
  void SetPermissionField(const std::string& Value) { FKeyField = Value; }

  // Whether any row holds the permission (ignoring case); the found row becomes current.
  virtual bool HasAccess(const std::string& Permission);
  // False when the permission is there already, or there is no data set.
  virtual bool AddAccess(const std::string& Permission);
  virtual bool RemoveAccess(const std::string& Permission);

 protected:
  // The one body of the user and group kinds: rows pairing a permission with an owner (a user
  // or a group) named in column OwnerField.
  // Ignores case; false without a data set and on a database error.
  bool HasOwnerAccess(const std::string& OwnerField, const std::string& Owner,
                      const std::string& Permission);
  // Appends the pair and posts it; false without a data set.
  bool AppendOwnerAccess(const std::string& OwnerField, const std::string& Owner,
                         const std::string& Permission);
  // Grants Permission to the owner in column NameField of the current row of Owners; false
  // when the permission is there already, or without either data set.
  bool AddCurrentOwnerAccess(const std::string& OwnerField, TvixBindary* Owners,
                             const std::string& NameField, const std::string& Permission);
};

// The user permissions table: which user is granted which permission.
class TvixUserAccessBindary : public TvixAccessBindary {
  CMP_CLASS(TvixUserAccessBindary, TvixAccessBindary)

  explicit TvixUserAccessBindary(TvixSecurityManager* ASecurityManager);

  const std::string& GetUserNameField() const { return FUserNameField; }
  void SetUserNameField(const std::string& Value) { FUserNameField = Value; }

  virtual bool AddUserAccess(const std::string& UserName, const std::string& Permission);
  virtual bool RemoveUserAccess(const std::string& UserName, const std::string& Permission);
  // Ignores case; database errors answer false.
  virtual bool HasUserAccess(const std::string& UserName, const std::string& Permission);
  // Grants the permission to the user of the user table's current row.
  bool AddAccess(const std::string& Permission) override;

 private:
  std::string FUserNameField = "UserName";
};

// The group permissions table: which group is granted which permission.
class TvixGroupAccessBindary : public TvixAccessBindary {
  CMP_CLASS(TvixGroupAccessBindary, TvixAccessBindary)

  explicit TvixGroupAccessBindary(TvixSecurityManager* ASecurityManager);

  const std::string& GetGroupNameField() const { return FGroupNameField; }
  void SetGroupNameField(const std::string& Value) { FGroupNameField = Value; }

  virtual bool AddGroupAccess(const std::string& Group, const std::string& Permission);
  virtual bool RemoveGroupAccess(const std::string& Group, const std::string& Permission);
  virtual bool HasGroupAccess(const std::string& Group, const std::string& Permission);
  // Grants the permission to the group of the group table's current row.
  bool AddAccess(const std::string& Permission) override;

 private:
  std::string FGroupNameField = "UserName";  // the historical default; hosts set it
};

// The membership table: which user is a member of which group.
class TvixGroupMembershipBindary : public TvixBindary {
  CMP_CLASS(TvixGroupMembershipBindary, TvixBindary)

  explicit TvixGroupMembershipBindary(TvixSecurityManager* ASecurityManager);

  const std::string& GetGroupNameField() const { return FKeyField; }
  void SetGroupNameField(const std::string& Value) { FKeyField = Value; }
  const std::string& GetUserNameField() const { return FUserNameField; }
  void SetUserNameField(const std::string& Value) { FUserNameField = Value; }

  using TvixBindary::Locate;
  // KeyValues: user name, group name. Ignores case; database errors pass to the caller.
  bool Locate(const std::vector<db::TVariant>& KeyValues) override;
  virtual bool AddUserToGroup(const std::string& Username, const std::string& GroupName);
  virtual bool RemoveUserFromGroup(const std::string& Username, const std::string& GroupName);

 private:
  std::string FUserNameField = "UserName";
};

// The users table: names, passwords and the columns a login reads and records, with the user
// permissions binding it owns.
class TvixUserBindary : public TvixBindary {
  CMP_CLASS(TvixUserBindary, TvixBindary)

  explicit TvixUserBindary(TvixSecurityManager* ASecurityManager);
  ~TvixUserBindary() override;

  const std::string& GetUserNameField() const { return FKeyField; }
  void SetUserNameField(const std::string& Value) { FKeyField = Value; }
  bool GetCaseSensitiveUsername() const { return FCaseSensUsername; }
  void SetCaseSensitiveUsername(bool Value) { FCaseSensUsername = Value; }
  bool GetCaseSensitivePassword() const { return FCaseSensPassword; }
  void SetCaseSensitivePassword(bool Value) { FCaseSensPassword = Value; }
  const std::string& GetFullNameField() const { return FFullNameField; }
  void SetFullNameField(const std::string& Value) { FFullNameField = Value; }
  const std::string& GetPasswordField() const { return FPasswordField; }
  void SetPasswordField(const std::string& Value) { FPasswordField = Value; }
  const std::string& GetAccessCountField() const { return FAccessCountField; }
  void SetAccessCountField(const std::string& Value) { FAccessCountField = Value; }
  const std::string& GetCreatedDateField() const { return FCreatedDateField; }
  void SetCreatedDateField(const std::string& Value) { FCreatedDateField = Value; }
  const std::string& GetCreatedTimeField() const { return FCreatedTimeField; }
  void SetCreatedTimeField(const std::string& Value) { FCreatedTimeField = Value; }
  const std::string& GetEnabledField() const { return FEnabledField; }
  void SetEnabledField(const std::string& Value) { FEnabledField = Value; }
  const std::string& GetLastAccessField() const { return FLastAccessField; }
  void SetLastAccessField(const std::string& Value) { FLastAccessField = Value; }
  const std::string& GetLastAccessTimeField() const { return FLastAccessTimeField; }
  void SetLastAccessTimeField(const std::string& Value) { FLastAccessTimeField = Value; }
  TvixUserAccessBindary* GetUserPermissions() const { return FUserPermissions.get(); }
  // Argon2id cost of the hashes this binding stores; raise below the library's minimum.
  int64_t GetHashMemoryKiB() const { return static_cast<int64_t>(FHashCost.MemoryKiB); }
  void SetHashMemoryKiB(int64_t Value);
  int64_t GetHashIterations() const { return static_cast<int64_t>(FHashCost.Iterations); }
  void SetHashIterations(int64_t Value);
  const THashCost& HashCost() const { return FHashCost; }

  void Notification(cmp::TComponent* AComponent, cmp::TOperation Operation) override;
  using TvixBindary::Locate;
  // Letter case counts exactly when CaseSensitiveUsername is set.
  bool Locate(const std::vector<db::TVariant>& KeyValues) override;
  // A hook for descendants.
  virtual void AddUser() {}
  // Records a successful login on the current row in one statement; never raises (a column
  // the table lacks records nothing).
  virtual void UpdateLogin();
  // Raises EDatabaseError naming the table and column when the table lacks a column that a
  // login reads or records (blank record columns are not used).
  void CheckLoginColumns() const;
  // Stores a new password for the security manager's current user. Raises when there is no
  // data set.
  void ChangePassword(const std::string& NewPassword);
  // Writes PasswordForStorage(NewPassword) into the current row and posts it; a refused post
  // is cancelled (nothing stays pending) and raises.
  void StorePassword(const std::string& NewPassword);

  // The text to store in the password column for NewPassword: the host's OnEncrypt transform
  // when assigned, else an Argon2id hash (of the upper-cased text when passwords ignore case).
  std::string PasswordForStorage(const std::string& NewPassword);

  // The outcome of checking a password against a stored value.
  struct TPasswordCheck {
    bool Match = false;
    bool Rehash = false;  // the stored value should be replaced by a fresh hash
  };
  // Compares Password, as typed, with the stored value: a hash is verified (the upper-cased
  // text when passwords ignore case, then the text as typed, which hashes made before the
  // switch hold) or, when it is of a kind that cannot be verified, refused; other values are
  // compared through the transform. A refusal costs what SpendRefusalCost costs.
  TPasswordCheck CheckPassword(const std::string& Stored, const std::string& Password);
  // Spends the verify cost of refusing Password (as typed), for a name that has no row.
  void SpendRefusalCost(const std::string& Password);
  // Replaces the current row's password by a hash of Typed, only while the row still holds
  // Stored (the value that was verified); a failure is swallowed.
  void RehashPassword(const db::TVariant& Stored, const std::string& Typed);

 private:
  bool FCaseSensUsername = false;
  bool FCaseSensPassword = true;
  std::string FFullNameField = "FullName";
  std::string FPasswordField = "Password";
  std::string FAccessCountField = "AccessCount";
  std::string FCreatedDateField = "CreatedDate";
  std::string FCreatedTimeField = "CreatedTime";
  std::string FEnabledField = "Enabled";
  std::string FLastAccessField = "LastAccess";
  std::string FLastAccessTimeField = "LastAccTime";
  std::unique_ptr<TvixUserAccessBindary> FUserPermissions;
  THashCost FHashCost;
};

// The groups table, with the group permissions and membership bindings it owns.
class TvixGroupBindary : public TvixBindary {
  CMP_CLASS(TvixGroupBindary, TvixBindary)

  explicit TvixGroupBindary(TvixSecurityManager* ASecurityManager);
  ~TvixGroupBindary() override;

  const std::string& GetGroupNameField() const { return FKeyField; }
  void SetGroupNameField(const std::string& Value) { FKeyField = Value; }
  const std::string& GetGroupDescriptionField() const { return FGroupDescriptionField; }
  void SetGroupDescriptionField(const std::string& Value) { FGroupDescriptionField = Value; }
  TvixGroupAccessBindary* GetGroupPermissions() const { return FGroupPermissions.get(); }
  TvixGroupMembershipBindary* GetGroupMembershipBindary() const { return FGroupMemBindary.get(); }

  void Notification(cmp::TComponent* AComponent, cmp::TOperation Operation) override;

 private:
  std::string FGroupDescriptionField = "Description";
  std::unique_ptr<TvixGroupAccessBindary> FGroupPermissions;
  std::unique_ptr<TvixGroupMembershipBindary> FGroupMemBindary;
};

// Where form policies live: with their forms, or in the permission table.
enum TvixPermissionStorage : uint8_t { psForm, psTable };

// The permission table: the permissions there are and, stored in the table, the form policies.
class TvixPermissionBindary : public TvixAccessBindary {
  CMP_CLASS(TvixPermissionBindary, TvixAccessBindary)

  explicit TvixPermissionBindary(TvixSecurityManager* ASecurityManager);

  const std::string& GetItemField() const { return FItemField; }
  void SetItemField(const std::string& Value) { FItemField = Value; }
  const std::string& GetActionField() const { return FActionField; }
  void SetActionField(const std::string& Value) { FActionField = Value; }
  TvixPermissionStorage GetStorage() const { return FStorage; }
  void SetStorage(TvixPermissionStorage Value) { FStorage = Value; }
  const std::string& GetFormName() const { return FFormName; }
  void SetFormName(const std::string& Value) { FFormName = Value; }
  const std::string& GetFormNameField() const { return FFormNameField; }
  void SetFormNameField(const std::string& Value) { FFormNameField = Value; }

  // psForm: any row of the permission, ignoring case. psTable: the row of the permission and
  // FormName, exactly; database errors then pass to the caller.
  bool HasAccess(const std::string& Permission) override;
  // Writes the policy row of the key, updating it or appending one; sets FormName.
  virtual bool AddPermission(const std::string& Permission, const std::string& Items,
                             const std::string& FormName, int Action);
  // As AddPermission, but only when the row exists.
  virtual bool UpdatePermission(const std::string& Permission, const std::string& Items,
                                const std::string& FormName, int Action);

 private:
  void WritePolicyRow(const std::string& Permission, const std::string& Items,
                      const std::string& FormName, int Action);

  std::string FItemField;
  std::string FActionField;
  TvixPermissionStorage FStorage = psForm;
  std::string FFormName;
  std::string FFormNameField;
};

}  // namespace sec
