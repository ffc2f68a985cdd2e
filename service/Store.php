<?php
// Storage of the reference calibration service: one SQLite file named by KPW_SERVICE_DB.
// Every statement is prepared; no SQL text is ever built from a request or a command line.

declare(strict_types=1);

final class Store
{
    public const OPERATIONS = ['login', 'calibration', 'setUsedcode', 'getAddress', 'getCityzip',
                               'getFacility', 'getCountry', 'getEmail', 'getFirmware'];
    public const FAILURE_MODES = ['fault', 'http500', 'delay', 'malformed', 'truncated', 'oversized',
                                  'oversized-declared', 'reply', 'wrongop', 'dtd', 'badgzip'];

    // Each text argument of a call is kept up to this many bytes in the log (whole UTF-8 characters).
    public const LOGGED_ARGUMENT_BYTES = 256;
    // Two calibrations with the same user, probe and results this close together are one report sent twice.
    public const DUPLICATE_WINDOW_SECONDS = 30;

    private PDO $db;

    public static function databasePath(): string
    {
        $path = getenv('KPW_SERVICE_DB');
        if ($path === false || $path === '') {
            throw new RuntimeException('KPW_SERVICE_DB names no database file');
        }
        return $path;
    }

    public function __construct(string $path)
    {
        $this->db = new PDO('sqlite:' . $path, null, null, [
            PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION,
            PDO::ATTR_DEFAULT_FETCH_MODE => PDO::FETCH_ASSOC,
        ]);
        $this->db->exec('PRAGMA busy_timeout = 5000');
        $this->db->exec('PRAGMA foreign_keys = ON');
        $this->createSchema();
    }

    private function createSchema(): void
    {
        $this->db->exec(<<<'SQL'
            CREATE TABLE IF NOT EXISTS accounts (
                username TEXT PRIMARY KEY,
                address TEXT NOT NULL DEFAULT '',
                cityzip TEXT NOT NULL DEFAULT '',
                facility TEXT NOT NULL DEFAULT '',
                country TEXT NOT NULL DEFAULT '',
                email TEXT NOT NULL DEFAULT '');
            CREATE TABLE IF NOT EXISTS probes (
                serial INTEGER PRIMARY KEY,
                username TEXT NOT NULL REFERENCES accounts(username));
            CREATE TABLE IF NOT EXISTS codes (
                username TEXT NOT NULL REFERENCES accounts(username),
                code TEXT NOT NULL,
                issued_at TEXT NOT NULL,
                used_at TEXT,
                PRIMARY KEY (username, code));
            CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
            CREATE TABLE IF NOT EXISTS calibrations (
                id INTEGER PRIMARY KEY AUTOINCREMENT,
                username TEXT NOT NULL,
                probe_id INTEGER NOT NULL,
                result0 INTEGER NOT NULL, result1 INTEGER NOT NULL, result2 INTEGER NOT NULL,
                result3 INTEGER NOT NULL, result4 INTEGER NOT NULL, result5 INTEGER NOT NULL,
                received_at TEXT NOT NULL,
                duplicate INTEGER NOT NULL DEFAULT 0);
            CREATE TABLE IF NOT EXISTS logins (
                username TEXT NOT NULL,
                probe_id INTEGER NOT NULL,
                first_at TEXT NOT NULL,
                PRIMARY KEY (username, probe_id));
            CREATE TABLE IF NOT EXISTS calls (
                id INTEGER PRIMARY KEY AUTOINCREMENT,
                operation TEXT NOT NULL,
                arguments TEXT NOT NULL,
                received_at TEXT NOT NULL);
            CREATE TABLE IF NOT EXISTS failure (
                id INTEGER PRIMARY KEY CHECK (id = 1),
                mode TEXT NOT NULL,
                operation TEXT,
                value TEXT);
            SQL);
        // Databases written before duplicates were marked.
        $columns = array_column($this->run('PRAGMA table_info(calibrations)')->fetchAll(), 'name');
        if (!in_array('duplicate', $columns, true)) {
            $this->db->exec('ALTER TABLE calibrations ADD COLUMN duplicate INTEGER NOT NULL DEFAULT 0');
        }
    }

    private function run(string $sql, array $params = []): PDOStatement
    {
        $statement = $this->db->prepare($sql);
        $statement->execute($params);
        return $statement;
    }

    // Times are UTC texts that sort as they compare.
    private const TIME_FORMAT = 'Y-m-d\TH:i:s.v\Z';

    public static function now(): string
    {
        return (new DateTimeImmutable('now', new DateTimeZone('UTC')))->format(self::TIME_FORMAT);
    }

    // --- accounts, probes, codes

    public function addAccount(string $user, array $fields): void
    {
        $this->run('INSERT INTO accounts (username, address, cityzip, facility, country, email)
                    VALUES (:u, :address, :cityzip, :facility, :country, :email)
                    ON CONFLICT(username) DO UPDATE SET address = excluded.address, cityzip = excluded.cityzip,
                        facility = excluded.facility, country = excluded.country, email = excluded.email', [
            ':u' => $user,
            ':address' => $fields['address'] ?? '',
            ':cityzip' => $fields['cityzip'] ?? '',
            ':facility' => $fields['facility'] ?? '',
            ':country' => $fields['country'] ?? '',
            ':email' => $fields['email'] ?? '',
        ]);
    }

    public function account(string $user): ?array
    {
        $row = $this->run('SELECT * FROM accounts WHERE username = :u', [':u' => $user])->fetch();
        return $row === false ? null : $row;
    }

    public function addProbe(string $user, int $serial): void
    {
        $this->run('INSERT INTO probes (serial, username) VALUES (:s, :u)
                    ON CONFLICT(serial) DO UPDATE SET username = excluded.username', [':s' => $serial, ':u' => $user]);
    }

    public function addCode(string $user, string $code): void
    {
        $this->run('INSERT INTO codes (username, code, issued_at) VALUES (:u, :c, :t)
                    ON CONFLICT(username, code) DO UPDATE SET used_at = NULL, issued_at = excluded.issued_at',
                   [':u' => $user, ':c' => $code, ':t' => self::now()]);
    }

    public function codes(string $user): array
    {
        return $this->run('SELECT code, issued_at, used_at FROM codes WHERE username = :u ORDER BY issued_at',
                          [':u' => $user])->fetchAll();
    }

    public function loginMatches(string $user, string $code, int $serial): bool
    {
        $row = $this->run('SELECT 1 FROM accounts a
                           JOIN codes c ON c.username = a.username AND c.code = :c AND c.used_at IS NULL
                           JOIN probes p ON p.username = a.username AND p.serial = :s
                           WHERE a.username = :u', [':u' => $user, ':c' => $code, ':s' => $serial])->fetch();
        return $row !== false;
    }

    // A passed login: the probe is one this user has logged in with.
    public function recordLogin(string $user, int $serial): void
    {
        $this->run('INSERT INTO logins (username, probe_id, first_at) VALUES (:u, :s, :t)
                    ON CONFLICT(username, probe_id) DO NOTHING', [':u' => $user, ':s' => $serial, ':t' => self::now()]);
    }

    public function hasLoggedIn(string $user, int $serial): bool
    {
        return $this->run('SELECT 1 FROM logins WHERE username = :u AND probe_id = :s',
                          [':u' => $user, ':s' => $serial])->fetch() !== false;
    }

    public function markCodeUsed(string $user, string $code): bool
    {
        return $this->run('UPDATE codes SET used_at = :t WHERE username = :u AND code = :c AND used_at IS NULL',
                          [':t' => self::now(), ':u' => $user, ':c' => $code])->rowCount() > 0;
    }

    // --- settings

    public function setting(string $key, string $default): string
    {
        $row = $this->run('SELECT value FROM settings WHERE key = :k', [':k' => $key])->fetch();
        return $row === false ? $default : $row['value'];
    }

    public function setSetting(string $key, string $value): void
    {
        $this->run('INSERT INTO settings (key, value) VALUES (:k, :v)
                    ON CONFLICT(key) DO UPDATE SET value = excluded.value', [':k' => $key, ':v' => $value]);
    }

    // --- what was received

    public function logCall(string $operation, array $arguments): void
    {
        $this->run('INSERT INTO calls (operation, arguments, received_at) VALUES (:o, :a, :t)', [
            ':o' => $operation,
            ':a' => json_encode(array_map([self::class, 'loggedArgument'], $arguments),
                                JSON_UNESCAPED_UNICODE | JSON_THROW_ON_ERROR),
            ':t' => self::now(),
        ]);
    }

    // A text longer than the log keeps is cut after its last whole character within the limit and marked
    // with "…"; numbers are kept as they are.
    public static function loggedArgument(mixed $argument): mixed
    {
        if (!is_string($argument) || strlen($argument) <= self::LOGGED_ARGUMENT_BYTES) {
            return $argument;
        }
        $cut = substr($argument, 0, self::LOGGED_ARGUMENT_BYTES);
        // Drop a character whose bytes the cut split: a lead byte followed by fewer continuations than it needs.
        $cut = preg_replace('/(?:[\xC0-\xDF]|[\xE0-\xEF][\x80-\xBF]?|[\xF0-\xF7][\x80-\xBF]{0,2})$/', '', $cut);
        return $cut . "\u{2026}";
    }

    public function calls(): array
    {
        $rows = $this->run('SELECT id, operation, arguments, received_at FROM calls ORDER BY id')->fetchAll();
        foreach ($rows as &$row) {
            $row['id'] = (int)$row['id'];
            $row['arguments'] = json_decode($row['arguments'], true, 16, JSON_THROW_ON_ERROR);
        }
        return $rows;
    }

    // Stores the calibration; true when the same one (user, probe, six results) arrived within the
    // duplicate window before, which marks it as a duplicate.
    public function storeCalibration(string $user, int $probe, array $results): bool
    {
        $now = new DateTimeImmutable('now', new DateTimeZone('UTC'));
        $since = $now->modify('-' . self::DUPLICATE_WINDOW_SECONDS . ' seconds')->format(self::TIME_FORMAT);
        $same = [':u' => $user, ':p' => $probe,
                 ':r0' => $results[0], ':r1' => $results[1], ':r2' => $results[2],
                 ':r3' => $results[3], ':r4' => $results[4], ':r5' => $results[5]];
        $duplicate = $this->run('SELECT 1 FROM calibrations WHERE username = :u AND probe_id = :p
                                 AND result0 = :r0 AND result1 = :r1 AND result2 = :r2 AND result3 = :r3
                                 AND result4 = :r4 AND result5 = :r5 AND received_at >= :since',
                                $same + [':since' => $since])->fetch() !== false;
        $this->run('INSERT INTO calibrations (username, probe_id, result0, result1, result2, result3, result4,
                        result5, received_at, duplicate) VALUES (:u, :p, :r0, :r1, :r2, :r3, :r4, :r5, :t, :d)',
                   $same + [':t' => $now->format(self::TIME_FORMAT), ':d' => $duplicate ? 1 : 0]);
        return $duplicate;
    }

    public function calibrations(): array
    {
        $rows = $this->run('SELECT * FROM calibrations ORDER BY id')->fetchAll();
        foreach ($rows as &$row) {
            foreach (['id', 'probe_id', 'result0', 'result1', 'result2', 'result3', 'result4', 'result5'] as $k) {
                $row[$k] = (int)$row[$k];
            }
            $row['duplicate'] = (bool)$row['duplicate'];
        }
        return $rows;
    }

    public function clearReceived(): void
    {
        $this->run('DELETE FROM calls');
        $this->run('DELETE FROM calibrations');
    }

    // --- misbehaviour for tests

    public function setFailure(string $mode, ?string $operation, ?string $value): void
    {
        $this->run('INSERT INTO failure (id, mode, operation, value) VALUES (1, :m, :o, :v)
                    ON CONFLICT(id) DO UPDATE SET mode = excluded.mode, operation = excluded.operation,
                        value = excluded.value', [':m' => $mode, ':o' => $operation, ':v' => $value]);
    }

    public function clearFailure(): void
    {
        $this->run('DELETE FROM failure');
    }

    public function failure(): ?array
    {
        $row = $this->run('SELECT mode, operation, value FROM failure WHERE id = 1')->fetch();
        return $row === false ? null : $row;
    }

    // The failure that applies to a call of this operation, if any.
    public function failureFor(string $operation): ?array
    {
        $failure = $this->failure();
        if ($failure === null || ($failure['operation'] !== null && $failure['operation'] !== $operation)) {
            return null;
        }
        return $failure;
    }
}
