-- SPDX-License-Identifier: MIT
-- The example's own tables: any names and columns will do, the form file names them.
CREATE TABLE people (
  id INTEGER PRIMARY KEY,
  login TEXT NOT NULL,
  display_name TEXT,
  pass_hash TEXT,
  visits INTEGER DEFAULT 0,
  made_on DATE,
  made_at TIME,
  active BOOLEAN DEFAULT 1,
  seen_on DATE,
  seen_at TIME
);
CREATE UNIQUE INDEX people_login ON people (login COLLATE NOCASE);
CREATE TABLE teams (id INTEGER PRIMARY KEY, team TEXT NOT NULL, about TEXT);
CREATE TABLE team_people (id INTEGER PRIMARY KEY, team TEXT NOT NULL, login TEXT NOT NULL);
CREATE TABLE people_rights (id INTEGER PRIMARY KEY, right_name TEXT NOT NULL, login TEXT NOT NULL);
CREATE TABLE team_rights (id INTEGER PRIMARY KEY, right_name TEXT NOT NULL, team TEXT NOT NULL);
CREATE TABLE rights (id INTEGER PRIMARY KEY, right_name TEXT NOT NULL);

INSERT INTO teams (team, about) VALUES ('payroll', 'Sees the salaries');
INSERT INTO team_people (team, login) VALUES ('payroll', 'alice');
INSERT INTO team_rights (right_name, team) VALUES ('SeeSalaries', 'payroll');
INSERT INTO people_rights (right_name, login) VALUES ('ChangePassword', 'alice');
INSERT INTO people_rights (right_name, login) VALUES ('ChangePassword', 'bob');
INSERT INTO rights (right_name) VALUES ('SeeSalaries'), ('ChangePassword');
