-- SPDX-License-Identifier: MIT
-- The demo's security rows: users, groups, membership, user and group permissions, and
-- the form policies of the main form. Passwords are written here in the clear and replaced by
-- hashes through the security manager's password store before the database is used.
--
--   guest  (no password)  groups Guests                 controls read-only
--   user   password user  groups Users, own Password    phone read-only, change password
--   admin  password admin groups Users, Administrators  everything

-- The same statements seed SQLite and PostgreSQL; the tables come from security-sqlite.sql or
-- security-postgres.sql.

INSERT INTO Users (LoginName, FullName, Password, AccessCount, CreatedDate, CreatedTime, Enabled)
VALUES ('admin', 'Demo Administrator', 'admin', 0, CURRENT_DATE, CURRENT_TIME, TRUE),
       ('user', 'Demo User', 'user', 0, CURRENT_DATE, CURRENT_TIME, TRUE),
       ('guest', 'Guest', '', 0, CURRENT_DATE, CURRENT_TIME, TRUE);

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
       ('Custom', 'Administrators'),
       ('ManageSessions', 'Administrators');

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
       ('EnablePassword', 'btChangePassword', 0, 'IWForm2'),
       -- A right, not a policy: ending sessions and releasing accounts in the security dialog.
       ('ManageSessions', '', 0, 'IWSecDlgForm');
