<?php
// Router for PHP's built-in server: the endpoint is the only resource.
declare(strict_types=1);

if (parse_url((string)$_SERVER['REQUEST_URI'], PHP_URL_PATH) === '/webservice.php') {
    require __DIR__ . '/webservice.php';
    return true;
}
http_response_code(404);
header('Content-Type: text/plain');
echo "not found\n";
return true;
