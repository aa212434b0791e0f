-- SPDX-License-Identifier: MIT
-- The demo's customer table on SQLite.
CREATE TABLE Contacts (
  ID INTEGER PRIMARY KEY,
  company_name TEXT,
  first_name TEXT,
  last_name TEXT,
  address TEXT,
  city TEXT,
  country TEXT,
  phone1 TEXT,
  email TEXT
);

