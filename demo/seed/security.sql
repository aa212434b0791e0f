-- The demo's security database: users, groups, membership, user and group permissions, and
-- the form policies of the main form. Passwords are written here in the clear and replaced by
-- hashes through the security manager's password store before the file is put in place.
--
--   guest  (no password)  groups Guests                 controls read-only
--   user   password user  groups Users, own Password    phone read-only, change password
--   admin  password admin groups Users, Administrators  everything

CREATE TABLE Users (
  ID INTEGER PRIMARY KEY,
  LoginName TEXT NOT NULL,
  FullName TEXT,
  Password TEXT,
  AccessCount INTEGER DEFAULT 0,
  CreatedDate DATE,
  CreatedTime TIME,
  Enabled BOOLEAN DEFAULT 1,
  LastAccess DATE,
  LastAccTime TIME
);
CREATE UNIQUE INDEX UsersLoginName ON Users (LoginName COLLATE NOCASE);

CREATE TABLE UserAccess (
  ID INTEGER PRIMARY KEY,
  Permission TEXT NOT NULL,
  UserName TEXT NOT NULL
);
CREATE INDEX UserAccessUserName ON UserAccess (UserName COLLATE NOCASE);

CREATE TABLE Groups (
  ID INTEGER PRIMARY KEY,
  GroupName TEXT NOT NULL,
  Description TEXT
);
CREATE UNIQUE INDEX GroupsGroupName ON Groups (GroupName COLLATE NOCASE);

CREATE TABLE GroupAccess (
  ID INTEGER PRIMARY KEY,
  Permission TEXT NOT NULL,
  GroupName TEXT NOT NULL
);
CREATE INDEX GroupAccessGroupName ON GroupAccess (GroupName);

CREATE TABLE GroupMembers (
  ID INTEGER PRIMARY KEY,
  GroupName TEXT NOT NULL,
  UserName TEXT NOT NULL
);
CREATE INDEX GroupMembersUserName ON GroupMembers (UserName COLLATE NOCASE, GroupName COLLATE NOCASE);

CREATE TABLE Permissions (
  ID INTEGER PRIMARY KEY,
  Permission TEXT NOT NULL,
  Items TEXT,
  Action INTEGER,
  FormName TEXT
);
CREATE INDEX PermissionsFormName ON Permissions (FormName);

INSERT INTO Users (LoginName, FullName, Password, AccessCount, CreatedDate, CreatedTime, Enabled)
VALUES ('admin', 'Demo Administrator', 'admin', 0, date('now'), time('now'), 1),
       ('user', 'Demo User', 'user', 0, date('now'), time('now'), 1),
       ('guest', 'Guest', '', 0, date('now'), time('now'), 1);

INSERT INTO Groups (GroupName, Description)
VALUES ('Administrators', 'Configure the application and its security'),
       ('Users', 'Work with the customer database'),
       ('Guests', 'Look at the customer database');

INSERT INTO GroupMembers (GroupName, UserName)
VALUES ('Administrators', 'admin'),
       ('Users', 'admin'),
       ('Users', 'user'),
       ('Guests', 'guest');

INSERT INTO GroupAccess (Permission, GroupName)
VALUES ('Access', 'Guests'),
       ('AccessVisible', 'Guests'),
       ('Access', 'Users'),
       ('AccessVisible', 'Users'),
       ('FullAccess', 'Users'),
       ('EnablePassword', 'Users'),
       ('Config', 'Administrators'),
       ('AccessEnabled', 'Administrators'),
       ('Custom', 'Administrators');

INSERT INTO UserAccess (Permission, UserName)
VALUES ('Password', 'user'),
       ('Password', 'admin'),
       ('FullAccess', 'admin');

-- Actions: 0 disable, 1 hide, 2 custom, 3 read-only.
INSERT INTO Permissions (Permission, Items, Action, FormName)
VALUES ('FullAccess', 'IWDBNavigator1,edContact,edCompany,edCountry', 3, 'IWForm2'),
       ('Custom', 'IWImageFile1', 2, 'IWForm2'),
       ('Access', 'IWRegion2,IWRegion1', 1, 'IWForm2'),
       ('AccessEnabled', 'edPhone', 3, 'IWForm2'),
       ('AccessVisible', 'edPhone,lbPhone', 1, 'IWForm2'),
       ('Password', 'btChangePassword', 1, 'IWForm2'),
       ('Config', 'btFormPolicy,btPermissions', 1, 'IWForm2'),
       ('EnablePassword', 'btChangePassword', 0, 'IWForm2');
