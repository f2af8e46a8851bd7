/*
  The two tables of the office system's database that Ridgemark works with, with the
  columns and types its jobs use. Installed as /usr/share/ridgemark/tables.sql.

  Both tables belong to the office system, and in an office that runs it they are already
  there (with more columns in clientes): run nothing of this file then. It is for a new
  register, such as a trial or a server set up before the office system comes, in an empty
  database made with SQL dialect 1 and the character set WIN1252:

    isql-fb -q -i /usr/share/ridgemark/tables.sql servidor/3050:/var/lib/firebird/3.0/data/SISTEMA.FDB

  "An office server from scratch" (docs/install.md) makes such a database, runs this file and
  grants a desk's user what it needs: SELECT on both tables and INSERT on TB_BIOMETRICA3.
*/

SET SQL DIALECT 1;
SET BAIL ON;

/*
  clientes: the office system's register of clients. The office system makes, fills and
  changes it; Ridgemark only reads these two columns.
    codigo  the client code: the code a batch enrolment is called with, written to the
            result file of a search and shown in the duplicate message
    nome    the client's name, which a job's name filter matches from its start (LIKE)
*/
CREATE TABLE clientes (
  codigo INTEGER NOT NULL PRIMARY KEY,
  nome   VARCHAR(60)
);

/*
  TB_BIOMETRICA3: the office system's table of stored fingerprints. Ridgemark reads it in
  every job and adds one row for every finger a batch enrolment stores; it never changes
  or deletes a row.
    BIOMETRICA_MATRICULA  the client's codigo (one client may have several rows)
    DIGITAL               the reader's text template, one line of about 1,300 characters
                          (a VARCHAR of 4000 does as well)
    BIOMETRICA_IMAGEM     the finger's JPEG, as written at enrolment (empty when it was gone)
*/
CREATE TABLE TB_BIOMETRICA3 (
  BIOMETRICA_MATRICULA INTEGER NOT NULL,
  DIGITAL              BLOB SUB_TYPE TEXT,
  BIOMETRICA_IMAGEM    BLOB SUB_TYPE BINARY
);

/* Every job joins the two tables on the client code. */
CREATE INDEX IX_BIOMETRICA3_MATRICULA ON TB_BIOMETRICA3 (BIOMETRICA_MATRICULA);

COMMENT ON TABLE clientes IS 'The office system''s register of clients; Ridgemark reads codigo and nome.';
COMMENT ON TABLE TB_BIOMETRICA3 IS 'The office system''s stored fingerprints; Ridgemark reads them and adds one row per enrolled finger.';

COMMIT;
