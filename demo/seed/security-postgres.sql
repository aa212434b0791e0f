-- SPDX-License-Identifier: MIT
-- The demo's security tables on PostgreSQL. Each name that logins look up ignoring case has an
-- index on the column lower-cased in the C collation, which serves those look-ups whatever the
-- database's locale.

CREATE TABLE Users (
  ID SERIAL PRIMARY KEY,
  LoginName TEXT NOT NULL,
  FullName TEXT,
  Password TEXT,
  AccessCount INTEGER DEFAULT 0,
  CreatedDate DATE,
  CreatedTime TIME,
  Enabled BOOLEAN DEFAULT TRUE,
  LastAccess DATE,
  LastAccTime TIME
);
CREATE UNIQUE INDEX UsersLoginName ON Users (lower(LoginName COLLATE "C"));

CREATE TABLE UserAccess (
  ID SERIAL PRIMARY KEY,
  Permission TEXT NOT NULL,
  UserName TEXT NOT NULL
);
CREATE INDEX UserAccessUserName ON UserAccess (lower(UserName COLLATE "C"));

CREATE TABLE Groups (
  ID SERIAL PRIMARY KEY,
  GroupName TEXT NOT NULL,
  Description TEXT
);
CREATE UNIQUE INDEX GroupsGroupName ON Groups (lower(GroupName COLLATE "C"));

CREATE TABLE GroupAccess (
  ID SERIAL PRIMARY KEY,
  Permission TEXT NOT NULL,
  GroupName TEXT NOT NULL
);
CREATE INDEX GroupAccessGroupName ON GroupAccess (GroupName);

CREATE TABLE GroupMembers (
  ID SERIAL PRIMARY KEY,
  GroupName TEXT NOT NULL,
  UserName TEXT NOT NULL
);
CREATE INDEX GroupMembersUserName ON GroupMembers (lower(UserName COLLATE "C"), lower(GroupName COLLATE "C"));
CREATE INDEX GroupMembersGroupName ON GroupMembers (lower(GroupName COLLATE "C"), lower(UserName COLLATE "C"));

CREATE TABLE Permissions (
  ID SERIAL PRIMARY KEY,
  Permission TEXT NOT NULL,
  Items TEXT,
  Action INTEGER,
  FormName TEXT
);
CREATE INDEX PermissionsFormName ON Permissions (FormName);

-- One-time codes: the sealed seed and the last time step used per user, and the hashes of
-- his unused recovery codes. The program adds these to older databases at start.
CREATE TABLE IF NOT EXISTS SecondFactors (UserName TEXT NOT NULL PRIMARY KEY, Secret TEXT NOT NULL, LastStep BIGINT NOT NULL, EnrolledAt BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS RecoveryCodes (UserName TEXT NOT NULL, CodeHash TEXT NOT NULL, PRIMARY KEY (UserName, CodeHash));
-- Registered passkeys (also made at start in databases older than this table).
CREATE TABLE IF NOT EXISTS Passkeys (
  CredentialId TEXT NOT NULL PRIMARY KEY,
  UserName TEXT NOT NULL,
  UserHandle TEXT NOT NULL,
  Name TEXT NOT NULL,
  RpId TEXT NOT NULL,
  PublicKey TEXT NOT NULL,
  Algorithm INTEGER NOT NULL,
  SignCount BIGINT NOT NULL,
  CreatedAt BIGINT NOT NULL,
  LastUsedAt BIGINT NOT NULL
);
CREATE INDEX IF NOT EXISTS PasskeysUserName ON Passkeys (UserName);

-- Single sign-on: which user row a provider's person (issuer and subject) is (made at start too).
CREATE TABLE IF NOT EXISTS OidcLinks (Issuer TEXT NOT NULL, Subject TEXT NOT NULL, UserName TEXT NOT NULL, PRIMARY KEY (Issuer, Subject));
CREATE INDEX IF NOT EXISTS OidcLinksUserName ON OidcLinks (UserName);

-- Logged-in sessions of every server sharing this database (made at start as well).
CREATE TABLE IF NOT EXISTS LiveSessions (SessionKey TEXT NOT NULL PRIMARY KEY, ServerId TEXT NOT NULL, ServerName TEXT NOT NULL, UserName TEXT NOT NULL, UserKey TEXT NOT NULL, Address TEXT NOT NULL, SinceAt BIGINT NOT NULL, LastAt BIGINT NOT NULL, SeenAt BIGINT NOT NULL, EndedAt BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS LiveSessionsUser ON LiveSessions (UserKey);
CREATE INDEX IF NOT EXISTS LiveSessionsServer ON LiveSessions (ServerId);

-- Single sign-on: the provider sessions behind logged-in sessions, and the logout tokens taken
-- (made at start as well).
CREATE TABLE IF NOT EXISTS OidcSessions (SessionKey TEXT NOT NULL PRIMARY KEY, Issuer TEXT NOT NULL, Subject TEXT NOT NULL, Sid TEXT NOT NULL, SinceAt BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS OidcSessionsSubject ON OidcSessions (Issuer, Subject);
CREATE INDEX IF NOT EXISTS OidcSessionsSid ON OidcSessions (Issuer, Sid);
CREATE TABLE IF NOT EXISTS OidcLogoutTokens (Issuer TEXT NOT NULL, Jti TEXT NOT NULL, ExpiresAt BIGINT NOT NULL, PRIMARY KEY (Issuer, Jti));
CREATE INDEX IF NOT EXISTS OidcLogoutTokensExpiresAt ON OidcLogoutTokens (ExpiresAt);
