<?php
// The Linux side of a Windows test under Wine: runs for it what stays a Linux program, the reference
// calibration service and the PDF tools. Started by wine_run.sh for one test; prints the loopback address
// it listens on, then answers one JSON request per connection with one JSON reply (lines):
//   {"op":"run","program":P,"arguments":[...],"environment":{...},"directory":D,"timeoutMs":N}
//       -> {"finished":bool,"exitCode":N,"stdout":base64,"stderr":base64}
//   {"op":"serve","program":P,"arguments":[...],"environment":{...},"log":PATH} -> {"id":N} (in the background)
//   {"op":"running","id":N} -> {"running":bool}
//   {"op":"stop","id":N} -> {"stopped":true}
// Every request carries the token that wine_run.sh gave the test (KPW_HOST_BRIDGE_TOKEN). Only the programs
// below can be run, php only on the reference service's own scripts, bash only on the tests' PostgreSQL server
// script, faketime only on openssl (nginx and openssl are the TLS tests' terminator and certificate maker).
// Arguments and values that are Windows
// paths ("C:\..." or "Z:/...") are turned into the Linux paths of the same files in the test's Wine prefix.
declare(strict_types=1);

const PROGRAMS = ['php', 'pdftotext', 'pdfinfo', 'pdffonts', 'pdfimages', 'pdftoppm', 'bash', 'nginx', 'openssl',
                  'faketime'];

function linuxPath(string $value): string
{
    if (!preg_match('/^([A-Za-z]):[\\\\\\/](.*)$/s', $value, $m)) return $value;
    $prefix = getenv('WINEPREFIX');
    if ($prefix === false || $prefix === '') return $value;
    return $prefix . '/dosdevices/' . strtolower($m[1]) . ':/' . str_replace('\\', '/', $m[2]);
}

function commandLine(array $request): array
{
    $program = (string)($request['program'] ?? '');
    if (!in_array($program, PROGRAMS, true)) throw new RuntimeException("not a bridged program: $program");
    $command = [$program];
    foreach ($request['arguments'] ?? [] as $argument) $command[] = linuxPath((string)$argument);
    // faketime backdates a test certificate's signing: it runs openssl only.
    if ($program === 'faketime' && ($command[2] ?? '') !== 'openssl')
        throw new RuntimeException('faketime runs only openssl');
    if ($program === 'php') {
        $serviceDir = realpath(__DIR__ . '/../../service');
        $script = $command[1] ?? '';
        if ($script === '-S') $script = $command[count($command) - 1];
        $real = realpath($script);
        if ($real === false || dirname($real) !== $serviceDir || !str_ends_with($real, '.php'))
            throw new RuntimeException('php runs only the reference service\'s scripts');
    }
    if ($program === 'bash') {
        $real = realpath($command[1] ?? '');
        if ($real === false || $real !== realpath(__DIR__ . '/../pgserver/pg_server.sh'))
            throw new RuntimeException('bash runs only the tests\' PostgreSQL server script');
    }
    $environment = getenv();
    foreach ($request['environment'] ?? [] as $name => $value) $environment[(string)$name] = linuxPath((string)$value);
    $directory = linuxPath((string)($request['directory'] ?? ''));
    return [$command, $environment, is_dir($directory) ? $directory : null];
}

function run(array $request): array
{
    [$command, $environment, $directory] = commandLine($request);
    $pipes = [];
    $process = proc_open($command, [0 => ['file', '/dev/null', 'r'], 1 => ['pipe', 'w'], 2 => ['pipe', 'w']],
                         $pipes, $directory, $environment);
    if ($process === false) throw new RuntimeException('cannot start ' . $command[0]);
    stream_set_blocking($pipes[1], false);
    stream_set_blocking($pipes[2], false);
    $out = $err = '';
    $deadline = microtime(true) + max(1, (int)($request['timeoutMs'] ?? 30000)) / 1000;
    $finished = false;
    $exitCode = -1;
    while (true) {
        $read = [$pipes[1], $pipes[2]];
        $write = $except = null;
        if (stream_select($read, $write, $except, 0, 50000) > 0) {
            foreach ($read as $pipe) {
                $chunk = (string)fread($pipe, 65536);
                if ($pipe === $pipes[1]) $out .= $chunk; else $err .= $chunk;
            }
        }
        // The exit code is reported only by the first look after the end.
        if (!$finished) {
            $status = proc_get_status($process);
            if (!$status['running']) {
                $finished = true;
                $exitCode = $status['exitcode'];
            }
        }
        if ($finished && feof($pipes[1]) && feof($pipes[2])) break;
        if (microtime(true) > $deadline) {
            if (!$finished) proc_terminate($process, 9);
            break;
        }
    }
    fclose($pipes[1]);
    fclose($pipes[2]);
    proc_close($process);
    return ['finished' => $finished, 'exitCode' => $exitCode, 'stdout' => base64_encode($out),
            'stderr' => base64_encode($err)];
}

$servers = [];

function serve(array $request): array
{
    global $servers;
    [$command, $environment, $directory] = commandLine($request);
    $log = linuxPath((string)($request['log'] ?? '/dev/null'));
    $pipes = [];
    $process = proc_open($command, [0 => ['file', '/dev/null', 'r'], 1 => ['file', $log, 'a'],
                                    2 => ['file', $log, 'a']], $pipes, $directory, $environment);
    if ($process === false) throw new RuntimeException('cannot start ' . $command[0]);
    $servers[] = $process;
    return ['id' => count($servers) - 1];
}

function server(array $request)
{
    global $servers;
    $process = $servers[(int)($request['id'] ?? -1)] ?? null;
    if ($process === null) throw new RuntimeException('no such server');
    return $process;
}

function handle(array $request): array
{
    $token = (string)getenv('KPW_HOST_BRIDGE_TOKEN');
    if ($token === '' || !hash_equals($token, (string)($request['token'] ?? ''))) throw new RuntimeException('refused');
    switch ($request['op'] ?? '') {
        case 'run':
            return run($request);
        case 'serve':
            return serve($request);
        case 'running':
            $process = server($request);
            return ['running' => is_resource($process) && proc_get_status($process)['running']];
        case 'stop':
            $process = server($request);
            if (is_resource($process)) {
                proc_terminate($process);
                $deadline = microtime(true) + 3;
                while (proc_get_status($process)['running'] && microtime(true) < $deadline) usleep(20000);
                if (proc_get_status($process)['running']) proc_terminate($process, 9);
                proc_close($process);
            }
            return ['stopped' => true];
    }
    throw new RuntimeException('unknown request');
}

$listener = stream_socket_server('tcp://127.0.0.1:0', $errorNumber, $errorText);
if ($listener === false) {
    fwrite(STDERR, "cannot listen: $errorText\n");
    exit(1);
}
echo stream_socket_get_name($listener, false), "\n";
fflush(STDOUT);

while (true) {
    $connection = @stream_socket_accept($listener, -1);
    if ($connection === false) continue;
    $line = fgets($connection);
    if ($line !== false) {
        try {
            $request = json_decode($line, true, 16, JSON_THROW_ON_ERROR);
            $reply = is_array($request) ? handle($request) : ['error' => 'not an object'];
        } catch (Throwable $e) {
            $reply = ['error' => $e->getMessage()];
        }
        fwrite($connection, json_encode($reply) . "\n");
    }
    fclose($connection);
}
