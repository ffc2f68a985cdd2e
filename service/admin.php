<?php
// Administration of the reference calibration service, on the database named by KPW_SERVICE_DB.
// Every command prints one JSON document on standard output; errors go to standard error with exit code 1.

declare(strict_types=1);

require_once __DIR__ . '/Store.php';

const USAGE = <<<'TEXT'
usage: admin.php COMMAND [ARGUMENTS] [--name value | --name=value ...]
  add-account USER [--address A] [--cityzip C] [--facility F] [--country C] [--email E]
  add-probe USER SERIAL            a probe of the account
  add-code USER CODE               an unused one-time code
  issue-code USER                  a fresh random code
  use-code USER CODE               mark a code used, as "setUsedcode" does
  demo [USER] [--serial N]         an account with customer data, a probe and a fresh code
  account USER                     the account, its probes are not listed
  codes USER                       the account's codes and when they were used
  set-firmware VERSION             the firmware version "getFirmware" answers (default 201)
  fail MODE [--op OPERATION] [--value V]
                                   misbehave: fault, http500, delay (V ms), malformed, truncated,
                                   oversized / oversized-declared (V bytes), reply (answer V), wrongop, dtd,
                                   badgzip (a reply declared gzip that is not)
  fail none                        behave again
  calls                            the calls received, in order
  calibrations                     the calibrations received ("duplicate": the same one came shortly before)
  clear-received                   forget calls and calibrations
TEXT;

function fail(string $message): never
{
    fwrite(STDERR, json_encode(['error' => $message], JSON_UNESCAPED_UNICODE) . "\n");
    exit(1);
}

function output(mixed $value): void
{
    echo json_encode($value, JSON_UNESCAPED_UNICODE | JSON_UNESCAPED_SLASHES | JSON_PRETTY_PRINT
        | JSON_THROW_ON_ERROR), "\n";
}

// Splits the arguments into positional ones and --name value options.
function parseArguments(array $argv): array
{
    $positional = [];
    $options = [];
    for ($i = 0; $i < count($argv); ++$i) {
        $arg = $argv[$i];
        if (str_starts_with($arg, '--')) {
            $eq = strpos($arg, '=');
            if ($eq !== false) {
                $options[substr($arg, 2, $eq - 2)] = substr($arg, $eq + 1);
            } elseif ($i + 1 < count($argv)) {
                $options[substr($arg, 2)] = $argv[++$i];
            } else {
                fail("option $arg needs a value");
            }
        } else {
            $positional[] = $arg;
        }
    }
    return [$positional, $options];
}

function needArgs(array $positional, int $count): void
{
    if (count($positional) < $count) {
        fail("missing arguments\n" . USAGE);
    }
}

function serialNumber(string $text): int
{
    if (preg_match('/^-?[0-9]{1,18}$/', $text) !== 1) {
        fail("not a serial number: $text");
    }
    return (int)$text;
}

function freshCode(): string
{
    $alphabet = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
    $code = '';
    for ($i = 0; $i < 8; ++$i) {
        $code .= $alphabet[random_int(0, strlen($alphabet) - 1)];
    }
    return $code;
}

function requireAccount(Store $store, string $user): array
{
    $account = $store->account($user);
    if ($account === null) {
        fail("no account $user");
    }
    return $account;
}

function main(array $argv): void
{
    [$positional, $options] = parseArguments(array_slice($argv, 1));
    if ($positional === []) {
        fail(USAGE);
    }
    $command = array_shift($positional);
    $store = new Store(Store::databasePath());

    switch ($command) {
        case 'add-account':
            needArgs($positional, 1);
            $store->addAccount($positional[0], $options);
            output($store->account($positional[0]));
            return;
        case 'add-probe':
            needArgs($positional, 2);
            requireAccount($store, $positional[0]);
            $store->addProbe($positional[0], serialNumber($positional[1]));
            output(['username' => $positional[0], 'serial' => serialNumber($positional[1])]);
            return;
        case 'add-code':
            needArgs($positional, 2);
            requireAccount($store, $positional[0]);
            $store->addCode($positional[0], $positional[1]);
            output(['username' => $positional[0], 'code' => $positional[1]]);
            return;
        case 'issue-code':
            needArgs($positional, 1);
            requireAccount($store, $positional[0]);
            $code = freshCode();
            $store->addCode($positional[0], $code);
            output(['username' => $positional[0], 'code' => $code]);
            return;
        case 'use-code':
            needArgs($positional, 2);
            output(['username' => $positional[0], 'code' => $positional[1],
                    'used' => $store->markCodeUsed($positional[0], $positional[1])]);
            return;
        case 'demo':
            $user = $positional[0] ?? 'demo';
            $serial = serialNumber($options['serial'] ?? '12345');
            $store->addAccount($user, [
                'address' => '1 Demo Street', 'cityzip' => '75001 Paris', 'facility' => 'Demo Clinic',
                'country' => 'France', 'email' => 'demo@clinic.example',
            ]);
            $store->addProbe($user, $serial);
            $code = freshCode();
            $store->addCode($user, $code);
            output(['username' => $user, 'serial' => $serial, 'code' => $code]);
            return;
        case 'account':
            needArgs($positional, 1);
            output(requireAccount($store, $positional[0]));
            return;
        case 'codes':
            needArgs($positional, 1);
            output($store->codes($positional[0]));
            return;
        case 'set-firmware':
            needArgs($positional, 1);
            $store->setSetting('required_firmware', $positional[0]);
            output(['required_firmware' => $positional[0]]);
            return;
        case 'fail':
            needArgs($positional, 1);
            $mode = $positional[0];
            if ($mode === 'none') {
                $store->clearFailure();
                output(['failure' => null]);
                return;
            }
            if (!in_array($mode, Store::FAILURE_MODES, true)) {
                fail("unknown failure mode $mode");
            }
            $operation = $options['op'] ?? null;
            if ($operation !== null && !in_array($operation, Store::OPERATIONS, true)) {
                fail("unknown operation $operation");
            }
            $store->setFailure($mode, $operation, $options['value'] ?? null);
            output(['failure' => $store->failure()]);
            return;
        case 'calls':
            output($store->calls());
            return;
        case 'calibrations':
            output($store->calibrations());
            return;
        case 'clear-received':
            $store->clearReceived();
            output(['cleared' => true]);
            return;
        default:
            fail("unknown command $command\n" . USAGE);
    }
}

try {
    main($argv);
} catch (Throwable $e) {
    fail($e->getMessage());
}
