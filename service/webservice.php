<?php
// The reference calibration service: SOAP 1.1 RPC/encoded on PHP's SoapServer in WSDL mode.
// GET ...?wsdl serves the description; POST runs one operation.

declare(strict_types=1);

require_once __DIR__ . '/Store.php';
require_once __DIR__ . '/CalibrationHandler.php';
require_once __DIR__ . '/WireTypes.php';

// No request of the contract comes near this; larger ones are refused before anything is stored.
const MAX_REQUEST_BYTES = 1024 * 1024;

// The address the service listens on, as it goes into the namespace and address of the description. It
// is the same for every request: the Host header chooses nothing, so no request can make the service
// describe (or store) a description of its own choosing.
function serviceHost(): string
{
    $name = (string)($_SERVER['SERVER_NAME'] ?? '');
    $plain = '/^(?:[A-Za-z0-9.\-]+|\[[0-9A-Fa-f:.]+\])$/';
    if (preg_match($plain, $name) !== 1) {
        $name = '127.0.0.1';
    }
    return $name . ':' . (int)($_SERVER['SERVER_PORT'] ?? 80);
}

function descriptionText(string $host): string
{
    $template = file_get_contents(__DIR__ . '/CalibrationSoftwareWS.wsdl');
    if ($template === false) {
        throw new RuntimeException('the service description is missing');
    }
    return str_replace('@HOST@', $host, $template);
}

// SoapServer loads its description from a file: one, kept beside the database and replaced whole when
// the service's address changed since it was written.
function descriptionFile(): string
{
    $text = descriptionText(serviceHost());
    $path = dirname(Store::databasePath()) . '/description.wsdl';
    if (@file_get_contents($path) !== $text) {
        $temporary = $path . '.' . getmypid() . '.tmp';
        file_put_contents($temporary, $text);
        rename($temporary, $path);
    }
    return $path;
}

// The request body, or null when it is larger than the service accepts. A declared length decides before
// anything is read; an undeclared one (chunked) is read no further than one byte past the limit.
function requestBody(): ?string
{
    if ((int)($_SERVER['CONTENT_LENGTH'] ?? 0) > MAX_REQUEST_BYTES) {
        return null;
    }
    $body = file_get_contents('php://input', false, null, 0, MAX_REQUEST_BYTES + 1);
    if ($body === false || strlen($body) > MAX_REQUEST_BYTES) {
        return null;
    }
    return $body;
}

// The operation a request is for: from the SOAP action, or else the first element of the body.
function requestedOperation(string $body): ?string
{
    $action = trim((string)($_SERVER['HTTP_SOAPACTION'] ?? ''), "\" \t");
    $hash = strrpos($action, '#');
    if ($hash !== false && in_array(substr($action, $hash + 1), Store::OPERATIONS, true)) {
        return substr($action, $hash + 1);
    }
    // Only to pick a misbehaviour; SoapServer does the real parsing (php-xml is not required).
    $name = '[A-Za-z_][A-Za-z0-9_.\-]*';
    if (preg_match("/<(?:$name:)?Body\\b[^>]*>\\s*<(?:$name:)?($name)/", $body, $m) === 1
        && in_array($m[1], Store::OPERATIONS, true)) {
        return $m[1];
    }
    return null;
}

// With KPW_SERVICE_REQUEST_LOG naming a folder, each request that reaches the endpoint is kept there as it
// came (request line, headers in their order, body), one numbered file a request in arrival order, so that
// what two builds of the client send can be compared byte for byte. Off unless set.
function keepRequest(string $body): void
{
    $folder = getenv('KPW_SERVICE_REQUEST_LOG');
    if ($folder === false || $folder === '' || !is_dir($folder)) {
        return;
    }
    $text = ($_SERVER['REQUEST_METHOD'] ?? '') . ' ' . ($_SERVER['REQUEST_URI'] ?? '') . ' '
        . ($_SERVER['SERVER_PROTOCOL'] ?? '') . "\r\n";
    foreach (getallheaders() as $name => $value) {
        $text .= "$name: $value\r\n";
    }
    $text .= "\r\n" . $body;
    // The built-in server answers one request at a time; 'x' still never overwrites an earlier one.
    for ($n = count(glob($folder . '/*.http') ?: []) + 1; ; $n++) {
        $file = @fopen(sprintf('%s/%04d.http', $folder, $n), 'x');
        if ($file !== false) {
            fwrite($file, $text);
            fclose($file);
            return;
        }
        if (!is_dir($folder)) {
            return;
        }
    }
}

function sendBody(string $body, string $contentType = 'text/xml; charset=utf-8'): void
{
    header('Content-Type: ' . $contentType);
    header('Content-Length: ' . strlen($body));
    echo $body;
}

function misbehave(array $failure, string $operation, string $reply): void
{
    $value = $failure['value'];
    switch ($failure['mode']) {
        case 'http500':
            http_response_code(500);
            sendBody("<html><body><h1>Internal Server Error</h1></body></html>\n", 'text/html');
            return;
        case 'malformed':
            // Mismatched tags around a plausible answer: only a strict reader refuses it.
            sendBody('<?xml version="1.0" encoding="UTF-8"?>'
                . '<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/">'
                . '<SOAP-ENV:Body><ns1:' . $operation . 'Response xmlns:ns1="urn:x"><return>passed</ns1:'
                . $operation . 'Response></SOAP-ENV:Body></SOAP-ENV:Envelope>');
            return;
        case 'truncated':
            sendBody(substr($reply, 0, intdiv(strlen($reply), 2)));
            return;
        case 'badgzip':
            // Declared compressed, but the bytes are the plain reply: the client cannot decompress it.
            header('Content-Encoding: gzip');
            sendBody($reply);
            return;
        case 'wrongop':
            $other = $operation === 'getEmail' ? 'getCountry' : 'getEmail';
            sendBody(str_replace(':' . $operation . 'Response', ':' . $other . 'Response', $reply));
            return;
        case 'dtd':
            $declaration = '<!DOCTYPE SOAP-ENV:Envelope [<!ENTITY answer "passed">]>';
            $reply = preg_replace('/^(<\?xml[^>]*\?>)/', '$1' . $declaration, $reply, 1);
            $reply = preg_replace('#(<return[^>]*>)[^<]*(</return>)#', '$1&answer;$2', $reply, 1);
            sendBody($reply);
            return;
        case 'oversized':
        case 'oversized-declared':
            // A valid envelope whose answer alone is several megabytes, sent in pieces.
            $size = max(1, (int)($value ?? 4 * 1024 * 1024));
            $head = '<?xml version="1.0" encoding="UTF-8"?>'
                . '<SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/">'
                . '<SOAP-ENV:Body><ns1:' . $operation . 'Response xmlns:ns1="urn:x"><return>';
            $tail = '</return></ns1:' . $operation . 'Response></SOAP-ENV:Body></SOAP-ENV:Envelope>';
            header('Content-Type: text/xml; charset=utf-8');
            if ($failure['mode'] === 'oversized-declared') {
                header('Content-Length: ' . (strlen($head) + $size + strlen($tail)));
            } else {
                header_remove('Content-Length');
            }
            echo $head;
            $chunk = str_repeat('x', 65536);
            for ($sent = 0; $sent < $size; $sent += strlen($chunk)) {
                echo substr($chunk, 0, min(strlen($chunk), $size - $sent));
                flush();
                if (connection_aborted()) {
                    return;
                }
            }
            echo $tail;
            return;
        default: // fault, reply and delay act inside the operation or before it
            sendBody($reply);
    }
}

function serve(): void
{
    $remote = (string)($_SERVER['REMOTE_ADDR'] ?? '');
    if ($remote !== '127.0.0.1' && $remote !== '::1') {
        http_response_code(403);
        sendBody("loopback only\n", 'text/plain');
        return;
    }

    $method = $_SERVER['REQUEST_METHOD'] ?? 'GET';
    if ($method === 'GET') {
        keepRequest('');
        if (isset($_GET['wsdl']) || strcasecmp((string)($_SERVER['QUERY_STRING'] ?? ''), 'wsdl') === 0) {
            sendBody(descriptionText(serviceHost()), 'text/xml; charset=ISO-8859-1');
        } else {
            sendBody("CalibrationSoftwareWS: POST SOAP requests here, or GET ?wsdl\n", 'text/plain');
        }
        return;
    }
    if ($method !== 'POST') {
        http_response_code(405);
        header('Allow: GET, POST');
        sendBody("method not allowed\n", 'text/plain');
        return;
    }

    $body = requestBody();
    if ($body === null) {
        http_response_code(413);
        sendBody("request larger than " . MAX_REQUEST_BYTES . " bytes\n", 'text/plain');
        return;
    }
    keepRequest($body);
    $store = new Store(Store::databasePath());
    $operation = requestedOperation($body);
    $failure = $operation === null ? null : $store->failureFor($operation);
    if ($failure !== null && $failure['mode'] === 'delay') {
        usleep(max(0, (int)$failure['value']) * 1000);
    }

    $server = new SoapServer(descriptionFile(), [
        'cache_wsdl' => WSDL_CACHE_NONE,
        'encoding' => 'UTF-8',
        'soap_version' => SOAP_1_1,
        'typemap' => WireTypes::typemap(),
    ]);
    $server->setObject(new CalibrationHandler($store, $failure));
    ob_start();
    $server->handle($body);
    $reply = (string)ob_get_clean();

    if ($failure === null || $operation === null) {
        sendBody($reply);
        return;
    }
    misbehave($failure, $operation, $reply);
}

serve();
