-- Session database of the energy-management service (/data/db/ems.db), created from this model
-- when the file is missing or holds no table. One row per session; CreationDate is the moment of
-- insertion in seconds since 1970, read back as the session's start time.
CREATE TABLE IF NOT EXISTS EMSSessionsTable (
    SessionRef   TEXT PRIMARY KEY,
    IpAddr       TEXT,
    Port         TEXT,
    CreationDate INTEGER NOT NULL DEFAULT (CAST(strftime('%s', 'now') AS INTEGER))
);
