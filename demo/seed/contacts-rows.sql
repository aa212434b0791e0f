-- SPDX-License-Identifier: MIT
-- The demo's customer rows: twenty fictional customers (SQLite and PostgreSQL alike).

INSERT INTO Contacts (company_name, first_name, last_name, address, city, country, phone1, email)
VALUES ('Bramblewood Instruments', 'Elsa', 'Marwick', '12 Quarry Lane', 'Harlow Bay', 'Norland', '+47 310 55 201', 'elsa@bramblewood.example'),
       ('Copperfin Logistics', 'Tomas', 'Ferreira', '88 Dockside Road', 'Portvale', 'Lusara', '+351 21 400 1187', 'tomas@copperfin.example'),
       ('Driftstone Bakery', 'Mira', 'Okonkwo', '3 Mill Street', 'Eastmere', 'Albria', '+44 20 7946 0312', 'mira@driftstone.example'),
       ('Ember & Oak Furniture', 'Jonas', 'Lindqvist', '41 Birch Avenue', 'Solvik', 'Norland', '+46 8 555 019 44', 'jonas@emberoak.example'),
       ('Fernhollow Gardens', 'Aiko', 'Tanabe', '7 Greenway', 'Kirin Falls', 'Yamato', '+81 3 5550 1294', 'aiko@fernhollow.example'),
       ('Glasswing Optics', 'Rafael', 'Duarte', '150 Lens Boulevard', 'Monteluz', 'Lusara', '+34 91 555 0148', 'rafael@glasswing.example'),
       ('Harborlight Press', 'Nadia', 'Petrova', '9 Printers Row', 'Velgrad', 'Sarmatia', '+7 495 555 0163', 'nadia@harborlight.example'),
       ('Ironbridge Tools', 'Samuel', 'Achterberg', '220 Forge Street', 'Dunmore', 'Albria', '+31 20 555 0177', 'samuel@ironbridge.example'),
       ('Juniper Health', 'Chloé', 'Marchand', '5 Rue des Tilleuls', 'Belcourt', 'Gallia', '+33 1 55 50 01 92', 'chloe@juniperhealth.example'),
       ('Kestrel Aviation', 'Omar', 'Haddad', '1 Runway Drive', 'Qasr Amin', 'Levantia', '+961 1 555 014', 'omar@kestrel.example'),
       ('Lanternfield Studios', 'Greta', 'Vogel', '64 Canal Weg', 'Altenbruck', 'Teutonia', '+49 30 5550 1836', 'greta@lanternfield.example'),
       ('Marigold Textiles', 'Priya', 'Raman', '27 Loom Road', 'Chandrapur', 'Indra', '+91 22 5550 1423', 'priya@marigold.example'),
       ('Northgate Dairy', 'Ewan', 'MacLeod', 'Glen Farm', 'Strathcairn', 'Albria', '+44 131 496 0581', 'ewan@northgate.example'),
       ('Oakridge Solar', 'Lucía', 'Navarro', '310 Sunfield Way', 'Valdera', 'Lusara', '+34 93 555 0109', 'lucia@oakridge.example'),
       ('Pinecrest Outfitters', 'Henrik', 'Aalto', '18 Trail Road', 'Koivula', 'Suomenmaa', '+358 9 5550 2241', 'henrik@pinecrest.example'),
       ('Quillmark Stationers', 'Beatrix', 'Novak', '2 Paper Square', 'Brezno', 'Moravia', '+420 2 5550 1174', 'beatrix@quillmark.example'),
       ('Riverbend Coffee', 'Kofi', 'Mensah', '45 Bean Street', 'Akrosu', 'Ashantia', '+233 30 555 0136', 'kofi@riverbend.example'),
       ('Saltmarsh Seafood', 'Ingrid', 'Holm', 'Pier 4', 'Fjordby', 'Norland', '+47 22 55 01 87', 'ingrid@saltmarsh.example'),
       ('Thistledown Books', 'Arthur', 'Pennington', '11 Library Close', 'Wexbury', 'Albria', '+44 1632 960 245', 'arthur@thistledown.example'),
       ('Umberline Ceramics', 'Sofia', 'Rossi', '33 Via delle Fornaci', 'Terracina Alta', 'Italica', '+39 06 5550 1962', 'sofia@umberline.example');
